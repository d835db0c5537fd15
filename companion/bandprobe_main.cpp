// bandprobe: the companion program of lmx4 (see bandprobe.h). A machine that is not there (the
// host build's WINEPREFIX names no Wine prefix) is refused before anything is touched.
#include "companion/bandprobe.h"
#include "platform/system.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (std::string problem; !platform::MachineIsThere(problem)) {
        std::fprintf(stderr, "bandprobe: %s\n", problem.c_str());
        return 2;
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return lmx::companion::RunBandprobe(arguments);
}
