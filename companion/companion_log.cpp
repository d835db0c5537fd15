// The companion's log.
#include "companion/companion_log.h"

#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <string>

namespace lmx::companion {
namespace {

constexpr uint64_t kRotationBytes = 1024 * 1024;
/// Longer texts are cut: a log line never carries a whole hostile file.
constexpr size_t kMaxLineText = 2000;

/// The junk cleaning writes from a thread of its own: one line at a time goes to the file, so
/// lines never interleave and no append is refused for another one's open handle.
std::mutex& LogMutex() {
    static std::mutex* mutex = new std::mutex; // never destroyed: a line may come at exit
    return *mutex;
}

} // namespace

void WriteCompanionLog(std::string_view text) noexcept {
    try {
        const std::string path = PathOf(files::kCompanionLog);
        if (path.empty())
            return;
        const platform::SystemTime now = platform::LocalTime();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u: ", now.year, now.month,
                      now.day, now.hour, now.minute, now.second);
        std::string line = stamp;
        for (const char c : text.substr(0, kMaxLineText))
            line += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
        if (text.size() > kMaxLineText)
            line += "...";
        line += "\r\n";
        const std::lock_guard<std::mutex> lock(LogMutex());
        platform::File file;
        if (platform::OpenForAppending(path, file) != platform::kSuccess)
            return;
        (void)file.Write(line.data(), static_cast<uint32_t>(line.size()));
    } catch (const std::bad_alloc&) {
    }
}

void RotateCompanionLog() noexcept {
    try {
        const std::string path = PathOf(files::kCompanionLog);
        platform::FindData data;
        if (path.empty() || platform::GetAttributesEx(path, data) != platform::kSuccess ||
            data.size <= kRotationBytes)
            return;
        const std::string old = ToolsFile("bandprobe.old.log");
        const std::lock_guard<std::mutex> lock(LogMutex());
        (void)platform::ReplaceFileByRename(path, old);
    } catch (const std::bad_alloc&) {
    }
}

} // namespace lmx::companion
