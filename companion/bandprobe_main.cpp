// bandprobe: the companion program of lmx4 (see bandprobe.h).
#include "companion/bandprobe.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return lmx::companion::RunBandprobe(arguments);
}
