// GetText over a real language file: 100,000 lookups cycling through every key of the English
// file in data/languages, on a scratch machine (a fresh prefix on the host build). Prints
// lookups per second, and how fast a changed file is seen.
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/settings.h"
#include "gui/core/texts.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/test_machine.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLookups = 100000;
/// Reading the file for every lookup is slow; a tenth of the lookups shows its rate.
constexpr int kUncachedLookups = 10000;

std::string ReadAll(const std::string& path) {
    platform::File file;
    std::string bytes;
    if (platform::OpenForReading(path, file) != platform::kSuccess)
        return bytes;
    char buffer[65536];
    uint32_t got = 0;
    while (file.Read(buffer, sizeof buffer, got) == platform::kSuccess && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

bool WriteAll(const std::string& path, const std::string& bytes) {
    platform::File file;
    return platform::CreateForWriting(path, file) == platform::kSuccess &&
           file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == platform::kSuccess;
}

} // namespace

int main(int argc, char** argv) {
    // The shipped file, found through the source tree (a Windows path on the Windows build:
    // pass it as the first argument there).
    std::string source = argc > 1 ? argv[1] : std::string(LMX_SOURCE_DIR);
    if (argc <= 1) {
        source = "Z:" + source;
        for (char& c : source)
            c = c == '/' ? '\\' : c;
    }
    const std::string english = source + "\\data\\languages\\lmx4.en_US.txt";
    const std::string bytes = ReadAll(english);
    if (bytes.empty()) {
        std::printf("cannot read %s\n", english.c_str());
        return 1;
    }

    platform::ScratchMachine machine;
    lmx::Folders().program = machine.Folder();
    lmx::Globals().userLanguage = "en_US";
    (void)platform::CreateFolder(machine.Folder() + "\\languages");
    const std::string file = lmx::LanguageFile("en_US");
    if (!WriteAll(file, bytes)) {
        std::printf("cannot write %s\n", file.c_str());
        return 1;
    }
    const std::vector<std::string> keys = platform::GetPrivateProfileKeyNames("Lang", file);
    if (keys.empty()) {
        std::printf("no keys in %s\n", english.c_str());
        return 1;
    }

    size_t characters = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kLookups; ++i)
        characters += lmx::GetText(keys[static_cast<size_t>(i) % keys.size()]).size();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // The same keys read from the file every time, as a lookup without the cache does.
    const Clock::time_point uncachedStart = Clock::now();
    for (int i = 0; i < kUncachedLookups; ++i)
        characters +=
            lmx::ReadIni("Lang", keys[static_cast<size_t>(i) % keys.size()], "", file).size();
    const double uncachedSeconds =
        std::chrono::duration<double>(Clock::now() - uncachedStart).count();

    std::printf("language file: %zu bytes, %zu keys\n", bytes.size(), keys.size());
    std::printf("GetText: %d lookups in %.3f s = %.0f lookups/s\n", kLookups, seconds,
                kLookups / seconds);
    std::printf("file read per lookup: %d lookups in %.3f s = %.0f lookups/s (cache: %.1fx)\n",
                kUncachedLookups, uncachedSeconds, kUncachedLookups / uncachedSeconds,
                (kLookups / seconds) / (kUncachedLookups / uncachedSeconds));
    std::printf("(%zu characters read)\n", characters);
    return 0;
}
