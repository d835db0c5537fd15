// Benchmark of the wildcard matcher: the 52 space-hog masks over a million item paths as the
// classification tries them, and masks that make plain backtracking take exponential time.
// Prints figures; run it in a Release build.
#include "defrag/masks.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::u16string Wide(const std::string& text) {
    return {text.begin(), text.end()};
}

/// Paths like those of a system volume: mostly program and user files, some in the folders and
/// with the extensions of the space-hog masks.
std::vector<std::u16string> MakePaths(std::size_t n) {
    const char* folders[] = {
        "C:\\Program Files\\Vendor",
        "C:\\Users\\someone\\Documents\\Projects",
        "C:\\WINDOWS\\system32",
        "C:\\WINDOWS\\WinSxS\\amd64_microsoft-windows",
        "C:\\WINDOWS\\Installer",
        "C:\\ProgramData\\Package Cache",
        "C:\\WINDOWS\\SoftwareDistribution",
        "C:\\Users\\someone\\AppData\\Local\\Temp",
    };
    const char* extensions[] = {".dll", ".exe", ".txt", ".dat", ".ini", ".sys",
                                ".log", ".cab", ".msi", ".mp3", ".jpg", ".xml"};
    std::mt19937 random(3);
    std::vector<std::u16string> paths;
    paths.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string path = folders[random() % std::size(folders)];
        path += std::to_string(random() % 100) + "\\sub" + std::to_string(random() % 20) +
                "\\file" + std::to_string(i) + extensions[random() % std::size(extensions)];
        paths.push_back(Wide(path));
    }
    return paths;
}

} // namespace

int main() {
    constexpr std::size_t n = 1000000;
    const std::vector<std::u16string> paths = MakePaths(n);
    std::size_t totalLength = 0;
    for (const auto& path : paths) {
        totalLength += path.size();
    }
    const zendrel::MaskList masks = zendrel::SpaceHogMasks();

    // As the classification does it: masks in order until the first match.
    auto t0 = Clock::now();
    std::size_t hogs = 0;
    std::size_t tries = 0;
    for (const auto& path : paths) {
        for (std::u16string_view mask : masks) {
            ++tries;
            if (zendrel::MatchMask(path, mask)) {
                ++hogs;
                break;
            }
        }
    }
    auto t1 = Clock::now();
    std::printf("%zu paths of %.1f characters on average, 52 space-hog masks\n", n,
                double(totalLength) / n);
    std::printf("  first match: %.2f million paths per second (%.1f ns per mask tried), %zu"
                " space hogs\n",
                n / Seconds(t1 - t0) / 1e6, Seconds(t1 - t0) * 1e9 / tries, hogs);

    // Every mask against every path.
    t0 = Clock::now();
    std::size_t matches = 0;
    for (const auto& path : paths) {
        for (std::u16string_view mask : masks) {
            matches += zendrel::MatchMask(path, mask) ? 1 : 0;
        }
    }
    t1 = Clock::now();
    std::printf("  all 52 masks: %.2f million paths per second, %zu matches\n",
                n / Seconds(t1 - t0) / 1e6, matches);

    // Masks on which plain backtracking needs about length^(stars - 1) steps.
    for (std::size_t length : {1000, 10000, 30000}) {
        const std::u16string name(length, u'a');
        for (std::u16string_view mask : {u"*a*a*a*a*b", u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b"}) {
            t0 = Clock::now();
            const bool matched = zendrel::MatchMask(name, mask);
            t1 = Clock::now();
            std::printf("  %zu times 'a' against a mask of %zu characters: %s in %.3f ms\n", length,
                        mask.size(), matched ? "matched" : "not matched", Seconds(t1 - t0) * 1e3);
        }
    }
    return 0;
}
