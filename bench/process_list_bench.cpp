// The process list as lmx4 polls it (once a second during an optimization, and at every test
// whether the companion runs): the time of one ListProcesses and of one IsProcessRunning, first
// and then repeated, on a scratch machine of the build (the host build: a scratch Wine prefix,
// so almost every process of the system lies outside it; Windows: the machine itself).
//
//     process_list_bench [calls]
#include "gui/tuning/process_control.h"
#include "platform/process.h"
#include "platform/test_machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    platform::ScratchMachine machine;
    std::vector<platform::ProcessEntry> processes;
    Clock::time_point start = Clock::now();
    if (platform::ListProcesses(processes) != platform::kSuccess) {
        std::printf("the process list cannot be read\n");
        return 1;
    }
    std::printf("first ListProcesses: %.2f ms, %zu processes of the machine\n",
                MillisecondsSince(start), processes.size());
    start = Clock::now();
    for (int i = 0; i < calls; ++i)
        (void)platform::ListProcesses(processes);
    std::printf("ListProcesses: %.3f ms a call over %d calls\n", MillisecondsSince(start) / calls,
                calls);
    start = Clock::now();
    int found = 0;
    for (int i = 0; i < calls; ++i)
        found += lmx::IsProcessRunning("bandprobe.exe") ? 1 : 0;
    std::printf("IsProcessRunning(\"bandprobe.exe\"): %.3f ms a call, found %d of %d times\n",
                MillisecondsSince(start) / calls, found, calls);
    return 0;
}
