// A small program the process tests start: sleeps for the milliseconds of its first argument
// and ends with the exit code of its second.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const long milliseconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    const int exitCode = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 0;
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return exitCode;
}
