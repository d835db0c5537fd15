// The companion program.
#include "companion/bandprobe.h"

#include "companion/companion_log.h"
#include "companion/device_json.h"
#include "companion/firewall_block.h"
#include "companion/junk_clean.h"
#include "companion/main_page.h"
#include "companion/page_data.h"
#include "companion/page_file.h"
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folder_watch.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/text.h"

#include <chrono>
#include <new>
#include <optional>
#include <thread>

namespace lmx::companion {
namespace {

/// The longest wait between two looks at the command file.
constexpr uint32_t kCommandPollMs = 100;
/// The shortest: while the junk cleaning runs, its log lines change the tools folder many
/// times a millisecond, and a look after each change would take a core from the cleaning.
constexpr uint64_t kLookGapMs = 10;
constexpr std::string_view kTakenSuffix = ".taken";
constexpr auto kLateWritePause = std::chrono::milliseconds(50);
constexpr std::string_view kInstanceLockName = "bandprobe.lock";

std::string CommandPath() {
    return PathOf(files::kCommandFile);
}

/// The content of a file of at most kMaxCommandBytes; false when it cannot be read or is
/// larger (then `size` tells how large).
bool ReadSmallFile(const std::string& path, std::string& content, uint64_t& size) {
    platform::File file;
    if (platform::OpenForReading(path, file) != platform::kSuccess ||
        file.Size(size) != platform::kSuccess || size > kMaxCommandBytes)
        return false;
    content.resize(size);
    uint32_t got = 0;
    if (file.Read(content.data(), static_cast<uint32_t>(size), got) != platform::kSuccess)
        return false;
    content.resize(got);
    return true;
}

/// What a command file's content looks like in the log.
std::string Shown(std::string_view content) {
    std::string shown;
    for (const char c : content.substr(0, 40))
        shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return shown;
}

/// The one instance per user: a file in the user's temporary folder, held open exclusively
/// for the life of the process.
class InstanceLock {
public:
    /// False when another instance holds the lock.
    bool Acquire() {
        std::string folder;
        if (platform::GetTempFolder(folder) == platform::kSuccess && !folder.empty()) {
            (void)platform::CreateFolder(folder);
            if (folder.back() != '\\')
                folder += '\\';
            if (const std::optional<bool> held = TryLock(folder + std::string(kInstanceLockName)))
                return *held;
        }
        // No temporary folder of the user: the tools folder holds the lock.
        if (const std::optional<bool> held = TryLock(ToolsFile(kInstanceLockName)))
            return *held;
        return true; // nowhere to lock: better two instances than none
    }

private:
    /// True when locked, false when another process holds the lock, nothing when the file
    /// cannot be made.
    std::optional<bool> TryLock(const std::string& path) {
        platform::Win32Error error = platform::OpenExclusive(path, file_);
        if (error == platform::kErrorFileNotFound) {
            platform::File create;
            error = platform::CreateForWriting(path, create);
            if (error == platform::kSuccess) {
                create.Close();
                error = platform::OpenExclusive(path, file_);
            }
        }
        if (error == platform::kSuccess)
            return true;
        if (error == platform::kErrorSharingViolation)
            return false;
        return std::nullopt;
    }

    platform::File file_;
};

/// Waits until kLookGapMs have passed since the last look; notes the time of this one.
void PaceLooks(uint64_t& lastLook) {
    const uint64_t since = platform::TickCount64() - lastLook;
    if (since < kLookGapMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kLookGapMs - since));
    lastLook = platform::TickCount64();
}

void SendRefreshToRunningInstance() {
    platform::File file;
    if (platform::CreateForWriting(CommandPath(), file) != platform::kSuccess)
        return;
    constexpr std::string_view kWord = "refresh_pages\r\n";
    (void)file.Write(kWord.data(), static_cast<uint32_t>(kWord.size()));
}

} // namespace

CommandWord ParseCommandWord(std::string_view content) noexcept {
    const size_t end = content.find_first_of("\r\n");
    std::string_view word = content.substr(0, end);
    while (!word.empty() && (word.front() == ' ' || word.front() == '\t'))
        word.remove_prefix(1);
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t'))
        word.remove_suffix(1);
    if (word.empty())
        return content.find_first_not_of(" \t\r\n") == std::string_view::npos
                   ? CommandWord::kNone
                   : CommandWord::kUnknown;
    constexpr std::pair<std::string_view, CommandWord> kWords[] = {
        {"refresh_pages", CommandWord::kRefreshPages},
        {"refresh_network", CommandWord::kRefreshNetwork},
        {"junk_clean", CommandWord::kJunkClean},
        {"close", CommandWord::kClose},
    };
    for (const auto& [text, command] : kWords)
        if (platform::EqualsIgnoreCase(word, text))
            return command;
    return CommandWord::kUnknown;
}

bool IsCommandFromBeforeThisStart() noexcept {
    // The clocks of file stamps and process starts run in steps of a few milliseconds: a word
    // written that close before the start counts as written after it.
    constexpr uint64_t kClockSteps = 50 * 10000; // 50 ms in 100 ns units
    try {
        platform::FindData stamp;
        if (platform::GetAttributesEx(CommandPath(), stamp) != platform::kSuccess)
            return false;
        uint64_t created = 0;
        // Without this process's creation time every word found at the start is stale.
        return platform::GetOwnProcessCreationTime(created) != platform::kSuccess ||
               stamp.lastWriteTime + kClockSteps < created;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

CommandWord TakeCommand() noexcept {
    try {
        const std::string path = CommandPath();
        const std::string taken = path + std::string(kTakenSuffix);
        (void)platform::DeleteOneFile(taken);
        const platform::Win32Error moved = platform::MoveOneFile(path, taken);
        if (moved == platform::kErrorFileNotFound || moved == platform::kErrorPathNotFound)
            return CommandWord::kNone;
        std::string content;
        uint64_t size = 0;
        bool read = false;
        if (moved == platform::kSuccess) {
            read = ReadSmallFile(taken, content, size);
            if (read && content.empty()) {
                // Taken in the instant between a writer's creation of the file and its write:
                // the word still arrives in the file taken, a moment later.
                std::this_thread::sleep_for(kLateWritePause);
                read = ReadSmallFile(taken, content, size);
            }
            (void)platform::DeleteOneFile(taken);
        } else if (moved == platform::kErrorSharingViolation) {
            return CommandWord::kNone; // lmx4 is writing it: taken at the next look
        } else {
            // A folder we may not change: the word is read in place and the file emptied, and
            // a file that cannot be emptied is left alone after one look.
            static uint64_t lastStamp = 0;
            platform::FindData stamp;
            if (platform::GetAttributesEx(path, stamp) != platform::kSuccess ||
                stamp.lastWriteTime == lastStamp || stamp.size == 0)
                return CommandWord::kNone;
            lastStamp = stamp.lastWriteTime;
            read = ReadSmallFile(path, content, size);
            platform::File empty;
            (void)platform::CreateForWriting(path, empty);
        }
        if (!read) {
            WriteCompanionLog("command file of " + std::to_string(size) +
                              " bytes not read (too large or unreadable)");
            return CommandWord::kUnknown;
        }
        const CommandWord word = ParseCommandWord(content);
        if (word == CommandWord::kUnknown)
            WriteCompanionLog("unknown command word ignored: " + Shown(content));
        return word;
    } catch (const std::bad_alloc&) {
        return CommandWord::kNone;
    }
}

void InitCompanionFolders() noexcept {
    try {
        InitProgramFolder();
        ProgramFolders& folders = Folders();
        if (std::string programData; platform::GetShellFolder(platform::kCsidlCommonAppData,
                                                              programData) == platform::kSuccess)
            folders.programData = programData;
        if (std::string temporary; platform::GetTempFolder(temporary) == platform::kSuccess)
            folders.temporary = temporary;
        // Where the version override is read from, as lmx4 fixes it at its start.
        folders.variablesIni = ToolsFile(files::kVariablesIni.name);
        folders.companionLog = ToolsFile(files::kCompanionLog.name);
        (void)platform::CreateFolder(ToolsFolder());
    } catch (const std::bad_alloc&) {
    }
}

bool RenderPages(NetworkFreshness network) noexcept {
    try {
        const uint64_t start = platform::TickCount64();
        const MainPageData data = ReadMainPageData(network);
        const std::string page = RenderMainPage(data);
        const bool placed = PutFileInPlace(PathOf(files::kMainPage), page);
        if (placed)
            WriteCompanionLog("index.htm rendered: " + std::to_string(data.rollbackSets.size()) +
                              " rollback sets, " + std::to_string(data.network.size()) +
                              " network processes, " +
                              std::to_string(platform::TickCount64() - start) + " ms");
        return placed;
    } catch (const std::bad_alloc&) {
        WriteCompanionLog("out of memory while rendering index.htm");
        return false;
    }
}

int RunBandprobe(const std::vector<std::string>& arguments) noexcept {
    InitCompanionFolders();
    RotateCompanionLog();
    bool firewallRequest = false;
    for (const std::string& argument : arguments) {
        if (platform::EqualsIgnoreCase(argument, "-w"))
            firewallRequest = true;
        else
            WriteCompanionLog("unknown argument ignored: " + Shown(argument));
    }
    WriteCompanionLog(firewallRequest ? "bandprobe started with -w" : "bandprobe started");
    if (firewallRequest)
        (void)ApplyFirewallBlock();

    InstanceLock lock;
    if (!lock.Acquire()) {
        // The running instance shows the firewall's new state on its next page.
        if (firewallRequest)
            SendRefreshToRunningInstance();
        WriteCompanionLog("another bandprobe runs for this user; ending");
        return 0;
    }
    // A word left from before this start (a "close" of an lmx4 that ended while no companion
    // ran) is stale. A word written after this process was created is for it: lmx4 may start
    // the companion and end at once, and its "close" must still end the companion.
    if (IsCommandFromBeforeThisStart() && TakeCommand() != CommandWord::kNone)
        WriteCompanionLog("stale command word discarded");

    // The telemetry data first: it reads the registry, which may take a moment, and once the
    // page is there lmx4 may send words that want an answer within its wait.
    WriteDeviceJson();
    (void)RenderPages();
    // The cleaning runs beside the loop: a large temporary folder takes minutes, and lmx4
    // waits less than a second for its page.
    JunkCleaning cleaning;
    if (IsDailyJunkCleanDue()) {
        WriteCompanionLog("junk: daily cleaning at start");
        (void)cleaning.Start();
    }

    platform::FolderWatch watch;
    if (const platform::Win32Error error = watch.Start(ToolsFolder()); error != platform::kSuccess)
        WriteCompanionLog("no change notification for the tools folder (error " +
                          std::to_string(error) + "); polling the command file");
    uint64_t lastLook = 0;
    for (;;) {
        (void)watch.Wait(kCommandPollMs);
        PaceLooks(lastLook);
        if (const std::optional<JunkCleanResult> cleaned = cleaning.Finished()) {
            RecordJunkClean(*cleaned);
            (void)RenderPages();
        }
        switch (TakeCommand()) {
        case CommandWord::kRefreshPages:
            WriteCompanionLog("command: refresh_pages");
            (void)RenderPages(NetworkFreshness::kRecent);
            break;
        case CommandWord::kRefreshNetwork:
            WriteCompanionLog("command: refresh_network");
            (void)RenderPages();
            break;
        case CommandWord::kJunkClean:
            WriteCompanionLog("command: junk_clean");
            if (!cleaning.Start())
                WriteCompanionLog("junk: a cleaning runs already");
            break;
        case CommandWord::kClose:
            WriteCompanionLog("command: close; bandprobe ends");
            // A cleaning cut short is not recorded, so the next start (with junk_autorun on)
            // cleans again today.
            if (const std::optional<JunkCleanResult> cleaned = cleaning.Stop();
                cleaned && !cleaned->stopped)
                RecordJunkClean(*cleaned);
            return 0;
        case CommandWord::kNone:
        case CommandWord::kUnknown:
            break;
        }
    }
}

} // namespace lmx::companion
