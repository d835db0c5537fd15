// myString as the side-by-side index uses it: appends 1,000,000 file names, each followed by a
// delimiter, reads the index back, and searches 10,000 of the names as items (spread over the
// whole index, so a search runs through half of it on average), exactly and ignoring case.
// Prints the times, the reallocations and the block size.
#include "gui/textbuf/my_string.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kNames = 1000000;
constexpr int kSearches = 10000;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

/// A file name of the kind the side-by-side store holds.
std::string FileName(int i) {
    return "amd64_microsoft-windows-c" + std::to_string(i % 5000) + "_31bf3856ad364e35\\file" +
           std::to_string(i) + ".dll";
}

} // namespace

int main() {
    lmx::myString index;
    if (!index.Valid()) {
        std::printf("cannot create the buffer: %s\n", index.CreationFailure().description.c_str());
        return 1;
    }
    std::vector<std::string> names;
    names.reserve(kNames);
    for (int i = 0; i < kNames; ++i)
        names.push_back(FileName(i));

    Clock::time_point start = Clock::now();
    for (const std::string& name : names) {
        index.Append(name);
        index.Append("|");
    }
    const double appendSeconds = Seconds(start);
    std::printf("append %d names (%d characters): %.3f s, %.1f million appends/s\n", kNames,
                index.Length(), appendSeconds, 2.0 * kNames / appendSeconds / 1e6);
    std::printf("reallocations: %u, block: %u bytes (%.2f x the text), chunk %u bytes\n",
                index.reallocations(), index.capacity(),
                static_cast<double>(index.capacity()) / index.byteLength(), index.chunkSize());

    start = Clock::now();
    const std::string all = index.ToString();
    std::printf("ToString: %zu bytes in %.3f s\n", all.size(), Seconds(start));

    for (const int method : {lmx::kCompareBinary, lmx::kCompareText}) {
        int found = 0;
        start = Clock::now();
        for (int i = 0; i < kSearches; ++i) {
            // Spread over the index; every fifth name asked in upper case.
            const int which = static_cast<int>((static_cast<int64_t>(i) * 7919 * 127) % kNames);
            std::string name = names[static_cast<size_t>(which)];
            if (method == lmx::kCompareText && i % 5 == 0) {
                for (char& c : name)
                    c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
            }
            if (index.Find(1, name, "|", method) > 0)
                ++found;
        }
        const double seconds = Seconds(start);
        std::printf("Find %d names as items (%s): %.3f s, %.0f searches/s, %d found\n", kSearches,
                    method == lmx::kCompareText ? "ignoring case" : "exact", seconds,
                    kSearches / seconds, found);
    }
    return 0;
}
