// The tests that look at files rather than the registry: shortcuts on the desktops and in the
// Start menus whose target is gone, Start-menu folders without any entry, and files in the
// temporary folder and the browser cache that nobody has read for more than a year.
//
// Files are only listed and their shortcuts and times read: nothing here opens a file for
// writing or deletes it; the repair deletes what the findings name.
#include "gui/core/failure.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/text_keys.h"
#include "gui/core/text_util.h"
#include "gui/core/texts.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/path_admission.h"
#include "gui/scan/scan_view.h"
#include "gui/scan/text_functions.h"
#include "gui/scan/windows_sxs.h"
#include "platform/files.h"
#include "platform/shortcut.h"

#include <new>
#include <string>
#include <vector>

namespace lmx {
namespace {

/// Old files that are never reported: the browser's own index of its cache, in use while the
/// browser runs.
constexpr std::string_view kOldFileExceptions = "index.dat";

/// A date and time as the system's general form shows it: the short date and the long time,
/// the time left out at midnight.
std::string GeneralDateText(const platform::SystemTime& time) {
    std::string text = platform::ShortDateText(time);
    if (time.hour != 0 || time.minute != 0 || time.second != 0)
        text += " " + platform::LongTimeText(time);
    return text;
}

} // namespace

int classCleaningFunc::GetShortcutInfo(const std::string& path, std::string& target,
                                       std::string& description, std::string& arguments,
                                       uint16_t& hotKey, std::string& iconPath, int32_t& iconIndex,
                                       std::string& workingFolder, int32_t& showCommand) {
    if (path.empty() || path == " ")
        return 1;
    platform::ShortcutInfo info;
    const platform::Win32Error error = platform::ReadShortcut(path, info);
    if (error != platform::kSuccess) {
        const Failure failure = Win32Failure(error);
        WriteAppLog("Error in GetShortcutInfo: " + std::to_string(failure.number) + "," +
                    failure.description);
        return 1;
    }
    target = std::move(info.target);
    description = std::move(info.description);
    arguments = std::move(info.arguments);
    hotKey = info.hotKey;
    iconPath = std::move(info.iconPath);
    iconIndex = info.iconIndex;
    workingFolder = std::move(info.workingFolder);
    showCommand = info.showCommand;
    return 0;
}

namespace {

/// A FILETIME as a local date and time; today (now) when it cannot be converted, logged as
/// a last-access date that could not be read.
platform::SystemTime LocalDateOr(platform::Win32Error error, uint64_t fileTime) noexcept {
    uint64_t local = 0;
    platform::SystemTime time;
    if (error == platform::kSuccess)
        error = platform::LocalFileTimeFromUtc(fileTime, local);
    if (error == platform::kSuccess)
        error = platform::SystemTimeFromFileTime(local, time);
    if (error == platform::kSuccess)
        return time;
    try {
        LogError("GetDateLastAccessed", Win32Failure(error));
    } catch (const std::bad_alloc&) {
        // The fallback answer stands without its log line.
    }
    return platform::LocalTime();
}

} // namespace

platform::SystemTime classCleaningFunc::GetDateLastAccessed(const std::string& path) noexcept {
    platform::FindData data;
    const platform::Win32Error error = platform::GetAttributesEx(path, data);
    return LocalDateOr(error, data.lastAccessTime);
}

int32_t classCleaningFunc::DayNumber(const platform::SystemTime& date) noexcept {
    return 365 * date.year + 12 * date.month + date.day;
}

bool classCleaningFunc::IsOld(const platform::SystemTime& lastAccess,
                              const platform::SystemTime& today) noexcept {
    return DayNumber(today) - DayNumber(lastAccess) > OldFileAgeDays;
}

void classCleaningFunc::TestShortcut(const structPathToScan& item) {
    try {
        const std::string& file = item.fileName;
        if (file.size() < 4 || LowerAscii(std::string_view(file).substr(file.size() - 4)) != ".lnk")
            return;
        std::string target, description, arguments, iconPath, workingFolder;
        uint16_t hotKey = 0;
        int32_t iconIndex = 0;
        int32_t showCommand = 0;
        if (GetShortcutInfo(file, target, description, arguments, hotKey, iconPath, iconIndex,
                            workingFolder, showCommand) != 0)
            return;
        if (FileExistsEx(target))
            return;
        if (Globals().OsVersionCode > 6 && WindowsSxS().FileExistsWinSxS(target))
            return;
        // Shortcuts to objects that are not files (printers, control-panel items) have none.
        if (target.empty())
            return;
        // The shell answers the target in a 260-character buffer: a target that fills it may
        // have been cut, and a cut target is missing whatever the real one is.
        if (WindowsLength(target) >= kLongestTestablePath)
            return;
        if (target.size() > 2 && target.compare(1, 2, ":\\") == 0 &&
            MyGetDriveType(std::string_view(target).substr(0, 3)) != platform::kDriveFixed)
            return;
        std::string shown = target;
        if (!arguments.empty())
            shown += " " + arguments;
        ReportProblem(kProblemShortcut, item.id, file, "", 0, RegistryView::kNone, "", "", 0,
                      target, file, GetText(text_keys::kDescriptionWronglink) + " " + shown);
    } catch (const std::bad_alloc&) {
        // A shortcut that cannot be judged is left alone, without a log line.
    }
}

void classCleaningFunc::TestEmptyFolder(const structPathToScan& item) {
    const std::string& folder = item.fileName;
    if (folder.empty())
        return;
    platform::FileFinder finder;
    platform::FindData entry;
    const platform::Win32Error code = finder.First(folder + "\\*.*", entry);
    // Only a listing that succeeded and found nothing shows an empty folder: a folder that
    // cannot be listed (gone meanwhile, access denied) may hold anything.
    if (code != platform::kErrorFileNotFound)
        return;
    ReportProblem(item.itemType, item.id, folder, "", 0, RegistryView::kNone, "", "", 0, "", folder,
                  GetText(text_keys::kDescriptionEmptyfolder) + " " + folder);
}

void classCleaningFunc::TestUnusedFiles(const structPathToScan& item) {
    std::string folder;
    try {
        folder = item.fileName;
        if (!folder.empty() && folder.back() == '\\')
            folder.pop_back();
        // No folder is no folder: "\*.*" would list the root of the current drive.
        if (folder.empty())
            return;
        const std::vector<std::string> exceptions = SplitText(LowerAscii(kOldFileExceptions), ",");
        const platform::SystemTime today = platform::LocalTime();
        platform::FileFinder finder;
        platform::FindData entry;
        platform::Win32Error code =
            finder.First(folder + "\\*.*", entry, platform::FindFilter::kFilesOnly);
        for (; code == platform::kSuccess; code = finder.Next(entry)) {
            const std::string path = folder + "\\" + entry.name;
            // The listing has just read the file's last access: asking for it again by
            // name would cost a second lookup per file and tell nothing newer.
            const platform::SystemTime last = LocalDateOr(platform::kSuccess, entry.lastAccessTime);
            bool old =
                (entry.attributes & platform::kFileAttributeSystem) == 0 && IsOld(last, today);
            if (old) {
                const std::string lower = LowerAscii(entry.name);
                for (const std::string& exception : exceptions)
                    old = old && lower != exception;
            }
            if (old)
                ReportProblem(
                    item.itemType, item.id, path, "", 0, RegistryView::kNone, "", "", 0, "", path,
                    GetText(text_keys::kDescriptionOldfile) + " " + GeneralDateText(last));
            if (progressView != nullptr)
                progressView->ProcessPendingEvents();
        }
        // A folder without files answers "not found"; anything else is a listing that failed.
        if (code != platform::kErrorNoMoreFiles && code != platform::kErrorFileNotFound)
            LogError("TestUnusedFiles, folder " + folder, Win32Failure(code));
    } catch (const std::bad_alloc&) {
        LogError("TestUnusedFiles, folder " + folder, OwnFailure(kFailureOutOfMemory));
    }
}

} // namespace lmx
