// Start to idle of the host build's lmx4 with its console window, on the machine of
// WINEPREFIX: the program of an installation is started as a user starts it, and the time until
// it waits for the user (its "ready" line) is taken, with the number of lines its run log holds
// by then. Then it is told "close" and the time to its end is taken too. Host build only.
//
//     console_start_bench <installation folder> [runs]
//
// The installation is what "cmake --install build/host-release --prefix <folder>" makes; a
// config.ini there chooses the language. Each run starts from the same folder and machine, so
// the first run also pays for reading the machine's registry files from the disk.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

int LineCount(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    int lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

struct RunFigures {
    double toIdleMs = 0;
    double toEndMs = 0;
    int runLogLines = 0;
    bool ok = false;
};

RunFigures RunOnce(const std::string& program, const std::string& runLog) {
    RunFigures figures;
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        return figures;
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        close(toChild[1]);
        close(fromChild[0]);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    std::string output;
    char buffer[4096];
    bool ready = false;
    while (!ready) {
        const ssize_t got = read(fromChild[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        output.append(buffer, static_cast<size_t>(got));
        ready = output.find("(ready: ") != std::string::npos;
    }
    if (ready) {
        figures.toIdleMs = Milliseconds(Clock::now() - start);
        figures.runLogLines = LineCount(runLog);
        const char close[] = "close\n";
        (void)!write(toChild[1], close, sizeof close - 1);
    }
    close(toChild[1]);
    while (read(fromChild[0], buffer, sizeof buffer) > 0) {
    }
    close(fromChild[0]);
    int status = 0;
    waitpid(child, &status, 0);
    figures.toEndMs = Milliseconds(Clock::now() - start);
    figures.ok = ready && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: console_start_bench <installation folder> [runs]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const char* prefix = std::getenv("WINEPREFIX");
    std::printf("lmx4 (console) of %s on the machine %s, %d runs\n", folder.c_str(),
                prefix != nullptr ? prefix : "~/.wine", runs);
    std::vector<double> toIdle;
    for (int run = 1; run <= runs; ++run) {
        const RunFigures figures = RunOnce(folder + "/lmx4", folder + "/run.log");
        if (!figures.ok) {
            std::printf("run %d: lmx4 did not reach its ready line or did not end cleanly\n", run);
            return 1;
        }
        std::printf("run %d: start to idle %.0f ms, run log %d lines; start to end %.0f ms\n", run,
                    figures.toIdleMs, figures.runLogLines, figures.toEndMs);
        toIdle.push_back(figures.toIdleMs);
    }
    std::sort(toIdle.begin(), toIdle.end());
    std::printf("start to idle: median %.0f ms, fastest %.0f ms\n", toIdle[toIdle.size() / 2],
                toIdle.front());
    return 0;
}
