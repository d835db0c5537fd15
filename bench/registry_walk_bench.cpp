// Walks every key of HKEY_LOCAL_MACHINE (of $WINEPREFIX on the host build, of the running
// Windows otherwise): opens each key by its full path, reads one value of it, lists its
// subkeys. Prints the number of keys and keys per second.
#include "platform/registry.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

constexpr int kMaxDepth = 64; // links could lead in circles

struct Counts {
    size_t keys = 0;
    size_t valuesRead = 0;
};

void Walk(const std::string& path, int depth, Counts& counts) {
    RegKey key;
    if (RegOpenKey(kHkeyLocalMachine, path, kKeyRead | kKeyWow64_64Key, key) != kSuccess)
        return;
    ++counts.keys;

    // One value: the first one listed, else the default value.
    std::string valueName;
    if (RegEnumValue(key, 0, valueName) != kSuccess)
        valueName.clear();
    uint8_t buffer[1024];
    uint32_t size = sizeof buffer;
    if (RegQueryValue(key, valueName, nullptr, buffer, &size) == kSuccess)
        ++counts.valuesRead;

    if (depth >= kMaxDepth)
        return;
    std::vector<std::string> children;
    std::string name;
    for (uint32_t i = 0; RegEnumKey(key, i, name) == kSuccess; ++i)
        children.push_back(name);
    key.Close();
    for (const std::string& child : children)
        Walk(path.empty() ? child : path + "\\" + child, depth + 1, counts);
}

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

int main() {
    // The first touch reads the registry (on the host build: parses system.reg).
    const Clock::time_point start = Clock::now();
    uint32_t subkeys = 0;
    RegKey root;
    if (RegOpenKey(kHkeyLocalMachine, "", kKeyRead | kKeyWow64_64Key, root) != kSuccess ||
        RegQueryInfoKey(root, &subkeys, nullptr) != kSuccess) {
        std::fprintf(stderr, "HKEY_LOCAL_MACHINE cannot be read\n");
        return 1;
    }
    const Clock::time_point loaded = Clock::now();

    constexpr int kRounds = 5;
    Counts counts;
    Clock::duration best = Clock::duration::max();
    for (int round = 0; round < kRounds; ++round) {
        counts = Counts{};
        const Clock::time_point begin = Clock::now();
        Walk("", 0, counts);
        const Clock::duration took = Clock::now() - begin;
        if (took < best)
            best = took;
    }
    const double walk = Milliseconds(best);
    std::printf("first read of HKLM:          %.1f ms\n", Milliseconds(loaded - start));
    std::printf("keys walked:                 %zu (one value read in %zu of them)\n", counts.keys,
                counts.valuesRead);
    std::printf("walk (best of %d):            %.1f ms\n", kRounds, walk);
    std::printf("keys/second:                 %.0f\n", walk > 0 ? counts.keys * 1000.0 / walk : 0);
    return 0;
}
