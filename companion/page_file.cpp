// Putting pages in place.
#include "companion/page_file.h"

#include "companion/companion_log.h"
#include "platform/files.h"

#include <chrono>
#include <new>
#include <thread>

namespace lmx::companion {
namespace {

// Ten attempts with a 50 ms pause after each give the rename about half a second in all.
constexpr int kRenameAttempts = 10;
constexpr auto kRenamePause = std::chrono::milliseconds(50);

} // namespace

bool PutFileInPlace(const std::string& path, std::string_view content) noexcept {
    try {
        if (path.empty())
            return false;
        // The temporary name is the page's own path plus ".tmp", so an empty path is refused first
        // rather than writing a bare ".tmp".
        const std::string temporary = path + ".tmp";
        {
            platform::File file;
            if (const platform::Win32Error error = platform::CreateForWriting(temporary, file);
                error != platform::kSuccess) {
                WriteCompanionLog("cannot write " + temporary + ", error " + std::to_string(error));
                return false;
            }
            if (const platform::Win32Error error =
                    file.Write(content.data(), static_cast<uint32_t>(content.size()));
                error != platform::kSuccess) {
                // The temporary file is closed before it is deleted, so its own open file does not
                // stand in the way.
                file.Close();
                (void)platform::DeleteOneFile(temporary);
                WriteCompanionLog("cannot write " + temporary + ", error " + std::to_string(error));
                return false;
            }
        }
        // Keeps the last rename failure for the log line.
        platform::Win32Error error = platform::kSuccess;
        for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
            error = platform::ReplaceFileByRename(temporary, path);
            if (error == platform::kSuccess)
                return true;
            // A reader that holds the page open lets go of it soon.
            std::this_thread::sleep_for(kRenamePause);
        }
        (void)platform::DeleteOneFile(temporary);
        WriteCompanionLog("cannot replace " + path + " (held open or read-only), error " +
                          std::to_string(error) + "; the old file stays");
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace lmx::companion
