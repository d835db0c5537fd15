// Junk cleaning.
#include "companion/junk_clean.h"

#include "companion/companion_log.h"
#include "companion/page_data.h"
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/settings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/links.h"
#include "platform/recycle_bin.h"
#include "platform/text.h"

#include <cstdio>
#include <new>
#include <system_error>
#include <utility>

namespace lmx::companion {
namespace {

// One day in 100-nanosecond steps: 86,400 seconds times 10,000,000.
constexpr uint64_t kFileTimeDay = 864000000000ull;
/// Deeper trees are not walked: a temporary folder nests a few levels, not dozens.
constexpr int kMaxDepth = 16;

bool IsLink(const std::string& path) {
    bool link = true; // a path that cannot be examined is treated as a link: left alone
    (void)platform::IsLinkOrJunction(path, link);
    return link;
}

/// Whether another program holds the file open: an exclusive open is refused then.
bool IsOpenElsewhere(const std::string& path) {
    // Only a sharing violation counts as open elsewhere; any other open error lets the file go on
    // to the Recycle Bin, whose refusal is then logged.
    platform::File file;
    const platform::Win32Error error = platform::OpenExclusive(path, file);
    return error == platform::kErrorSharingViolation;
}

class JunkWalk {
public:
    // oldest_ is the latest last-write time a file may have and still be moved: now less
    // kJunkAgeDays days.
    JunkWalk(uint64_t now, const std::atomic<bool>* stop)
        : oldest_(now - kJunkAgeDays * kFileTimeDay), stop_(stop) {}

    /// Whether the walk is asked to end; checked before every entry, so a folder of any size
    /// is left within one entry's work.
    bool Stopping() {
        // Once seen, the stop stays in result.stopped, so every later check returns at once.
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed))
            result.stopped = true;
        return result.stopped;
    }

    // Depth 0 is a root folder; subfolders are walked down to kMaxDepth, and one level deeper is
    // logged and left.
    void Folder(const std::string& folder, int depth) {
        if (depth > kMaxDepth) {
            WriteCompanionLog("junk: not entered, too deep: " + folder);
            return;
        }
        // Collected first: moving files while the search runs may skip entries.
        std::vector<platform::FindData> entries;
        platform::FileFinder finder;
        platform::FindData entry;
        if (finder.First(folder + "\\*", entry) != platform::kSuccess)
            return;
        do {
            if (Stopping())
                return;
            entries.push_back(entry);
        } while (finder.Next(entry) == platform::kSuccess);
        finder.Close();

        for (const platform::FindData& found : entries) {
            if (Stopping())
                return;
            const std::string path = folder + "\\" + found.name;
            // Reparse points and links are passed over without counting as skipped, so a junction
            // inside a temporary folder never leads the walk elsewhere.
            if ((found.attributes & platform::kFileAttributeReparsePoint) != 0 || IsLink(path))
                continue; // never followed out of the folder, never moved
            if ((found.attributes & platform::kFileAttributeDirectory) != 0)
                Folder(path, depth + 1);
            else
                File(path, found);
        }
    }

    JunkCleanResult result;

private:
    void File(const std::string& path, const platform::FindData& found) {
        // Files written after oldest_ are too new and pass without being counted anywhere.
        if (found.lastWriteTime > oldest_)
            return;
        const char* reason = nullptr;
        // The first reason that applies is logged, and read-only or system files are left without
        // any attempt to move them.
        if ((found.attributes & platform::kFileAttributeReadOnly) != 0)
            reason = "read-only";
        else if ((found.attributes & platform::kFileAttributeSystem) != 0)
            reason = "system file";
        else if (IsOpenElsewhere(path))
            reason = "open in another program";
        if (reason == nullptr) {
            const platform::Win32Error error = platform::MoveToRecycleBin(path);
            if (error == platform::kSuccess) {
                ++result.files;
                result.bytes += found.size;
                WriteCompanionLog("junk: moved to the Recycle Bin: " + path + " (" +
                                  std::to_string(found.size) + " bytes)");
                return;
            }
            WriteCompanionLog("junk: stays, the Recycle Bin refused it (error " +
                              std::to_string(error) + "): " + path);
        } else {
            WriteCompanionLog("junk: stays, " + std::string(reason) + ": " + path);
        }
        // skipped counts only old files that stay, whatever kept them.
        ++result.skipped;
    }

    uint64_t oldest_;
    const std::atomic<bool>* stop_;
};

std::string TodayText() {
    const platform::SystemTime now = platform::LocalTime();
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", now.year, now.month, now.day);
    return text;
}

/// The long form of a folder, to tell two spellings of one folder apart.
std::string LongForm(const std::string& folder) {
    std::string longForm;
    if (platform::GetLongName(folder, longForm, 1024) != platform::kSuccess)
        return folder;
    return longForm;
}

} // namespace

JunkCleanResult CleanJunkFiles(const std::vector<std::string>& folders, uint64_t now,
                               const std::atomic<bool>* stop) noexcept {
    JunkWalk walk(now, stop);
    try {
        // Each folder is copied so that trailing backslashes can be trimmed. The loop keeps at
        // least three characters, so "C:\Temp\" becomes "C:\Temp" while a drive root "C:\" stays.
        for (std::string folder : folders) {
            if (walk.Stopping())
                break;
            while (folder.size() > 3 && folder.back() == '\\')
                folder.pop_back();
            // An empty name, a link, or a path IsLink could not examine is logged and skipped.
            if (folder.empty() || IsLink(folder)) {
                WriteCompanionLog("junk: folder skipped (missing or a link): " + folder);
                continue;
            }
            walk.Folder(folder, 0);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory ends the whole walk, but the counts so far are still logged and returned.
        WriteCompanionLog("junk: out of memory, cleaning stopped");
    }
    const std::string counts = std::to_string(walk.result.files) + " files, " +
                               std::to_string(walk.result.bytes) + " bytes; " +
                               std::to_string(walk.result.skipped) + " old files stayed";
    WriteCompanionLog(walk.result.stopped ? "junk: cleaning stopped before its end, moved " + counts
                                          : "junk: cleaned " + counts);
    return walk.result;
}

std::vector<std::string> TemporaryFolders() noexcept {
    std::vector<std::string> folders;
    try {
        std::string user;
        if (platform::GetTempFolder(user) == platform::kSuccess && !user.empty())
            folders.push_back(user);
        std::string windows;
        if (platform::GetWindowsFolder(windows) == platform::kSuccess && !windows.empty()) {
            const std::string system = windows + "\\Temp";
            std::string userTrimmed = user;
            while (!userTrimmed.empty() && userTrimmed.back() == '\\')
                userTrimmed.pop_back();
            if (!platform::EqualsIgnoreCase(LongForm(userTrimmed), LongForm(system)) &&
                FileExists(system))
                folders.push_back(system);
        }
    } catch (const std::bad_alloc&) {
    }
    return folders;
}

void RecordJunkClean(const JunkCleanResult& result) noexcept {
    try {
        const std::string variables = PathOf(files::kVariablesIni);
        // IsDailyJunkCleanDue compares this date with today, so the date is written even for a
        // stopped or empty cleaning.
        WriteSetup(kJunkDateKey, TodayText(), variables);
        WriteSetup(kJunkFilesKey, std::to_string(result.files), variables);
        WriteSetup(kJunkBytesKey, std::to_string(result.bytes), variables);
    } catch (const std::bad_alloc&) {
    }
}

JunkCleanResult RunJunkClean() noexcept {
    const JunkCleanResult result = CleanJunkFiles(TemporaryFolders(), platform::CurrentFileTime());
    RecordJunkClean(result);
    return result;
}

bool IsDailyJunkCleanDue() noexcept {
    try {
        // Due when junk_autorun is on and no cleaning was recorded today; a missing date reads as
        // empty and so never equals today.
        return ReadSetupBool("junk_autorun", false) &&
               ReadSetup(kJunkDateKey, "", PathOf(files::kVariablesIni)) != TodayText();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Stop joins the thread, whose lambda uses this object, before the object goes away; any waiting
// result is dropped.
JunkCleaning::~JunkCleaning() {
    (void)Stop();
}

bool JunkCleaning::Start() noexcept {
    if (thread_.joinable() || resultWaiting_)
        return false; // the cleaning that runs, or whose result waits, covers the request
    // The folders and time are taken on the calling thread and copied into the lambda, so the
    // thread shares only stop_, done_ and result_ with this object.
    const std::vector<std::string> folders = TemporaryFolders();
    const uint64_t now = platform::CurrentFileTime();
    stop_.store(false);
    done_.store(false);
    try {
        thread_ = std::thread([this, folders, now] {
            result_ = CleanJunkFiles(folders, now, &stop_);
            // The release store pairs with the acquire loads in Running and Finished, so result_
            // is complete once done_ reads true.
            done_.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        WriteCompanionLog("junk: no thread for the cleaning; cleaning while words wait");
        result_ = CleanJunkFiles(folders, now);
        resultWaiting_ = true;
    } catch (const std::bad_alloc&) {
        WriteCompanionLog("junk: out of memory, cleaning not started");
        return false;
    }
    return true;
}

bool JunkCleaning::Running() const noexcept {
    return thread_.joinable() && !done_.load(std::memory_order_acquire);
}

std::optional<JunkCleanResult> JunkCleaning::Finished() noexcept {
    // Joins only after done_ is set, so this never waits on a cleaning still in progress; while
    // one runs, the answer is nullopt.
    if (thread_.joinable() && done_.load(std::memory_order_acquire)) {
        thread_.join();
        resultWaiting_ = true;
    }
    return TakeResult();
}

std::optional<JunkCleanResult> JunkCleaning::Stop() noexcept {
    if (thread_.joinable()) {
        // The walk sees the stop within one entry; a cleaning that had already ended still hands
        // over its full result.
        stop_.store(true, std::memory_order_relaxed);
        thread_.join();
        resultWaiting_ = true;
    }
    return TakeResult();
}

// Each result is handed out once, and clearing the flag is also what lets Start begin another
// cleaning.
std::optional<JunkCleanResult> JunkCleaning::TakeResult() noexcept {
    if (!resultWaiting_)
        return std::nullopt;
    resultWaiting_ = false;
    return result_;
}

} // namespace lmx::companion
