// Benchmark of reading shortcuts: N link files (copies of the links in tests/fixtures/
// shortcuts, made by the shell link object) in a scratch folder, each read with ReadShortcut
// as the shortcut test reads the desktops and Start menus. Prints files per second, the best
// of three runs with the files in the page cache. Run it in a Release build.
//
// Usage: shortcut_bench [number of files, 20000 by default]
#include "platform/shortcut.h"
#include "platform/test_machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: shortcut_bench [number of files]\n");
        return 2;
    }
    std::vector<fs::path> seeds;
    for (const auto& entry :
         fs::directory_iterator(fs::path(LMX_SOURCE_DIR) / "tests" / "fixtures" / "shortcuts"))
        if (entry.path().extension() == ".lnk")
            seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    if (seeds.empty()) {
        std::fprintf(stderr, "no link files in tests/fixtures/shortcuts\n");
        return 1;
    }

    platform::ScratchMachine machine;
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        const std::string name = "link" + std::to_string(i) + ".lnk";
        fs::copy_file(seeds[static_cast<size_t>(i) % seeds.size()],
                      fs::path(machine.NativeFolder()) / name);
        paths.push_back(machine.Folder() + "\\" + name);
    }

    double best = 1e30;
    size_t targets = 0;
    for (int run = 0; run < 3; ++run) {
        targets = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& path : paths) {
            platform::ShortcutInfo info;
            if (platform::ReadShortcut(path, info) != platform::kSuccess) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                return 1;
            }
            targets += info.target.empty() ? 0 : 1;
        }
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("shortcuts: %ld files (%zu with a target) in %.3f s: %.0f files/s\n", count,
                targets, best, static_cast<double>(count) / best);
    return 0;
}
