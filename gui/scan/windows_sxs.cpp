// The side-by-side index.
#include "gui/scan/windows_sxs.h"

#include "gui/core/failure.h"
#include "gui/core/logs.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/scan/text_functions.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <new>

namespace lmx {
namespace {

/// The two stores, relative to the Windows folder.
constexpr std::string_view kStores[] = {"\\winsxs\\", "\\System32\\DriverStore\\FileRepository\\"};

/// How many folders pass between two progress texts that are skipped.
constexpr size_t kProgressSkipEvery = 500;
/// How much of a folder's name the progress text shows, in characters.
constexpr size_t kProgressNameChars = 30;

/// The first characters of a text, counted as Windows counts them.
std::string LeftChars(std::string_view text, size_t count) {
    const std::u16string units = platform::Utf8ToUtf16(text);
    return platform::Utf16ToUtf8(std::u16string_view(units).substr(0, count));
}

/// The first position of needle in text (npos when absent), by Horspool's skips: the whole
/// index is searched for every missing name. The skip table is indexed by a unit's low byte;
/// units that share a low byte take the smaller skip, which only makes a skip shorter.
size_t FindUnits(std::u16string_view text, std::u16string_view needle) {
    const size_t length = needle.size();
    if (length == 0)
        return 0;
    std::array<size_t, 256> skip;
    skip.fill(length);
    for (size_t i = 0; i + 1 < length; ++i)
        skip[needle[i] & 0xFF] = length - 1 - i;
    const char16_t last = needle.back();
    for (size_t at = 0; at + length <= text.size();) {
        const char16_t unit = text[at + length - 1];
        if (unit == last && text.substr(at, length - 1) == needle.substr(0, length - 1))
            return at;
        at += skip[unit & 0xFF];
    }
    return std::u16string_view::npos;
}

bool HasSeparator(std::u16string_view name) {
    return name.find_first_of(u"?\r\n") != std::u16string_view::npos;
}

} // namespace

void classWindowsSxS::Init(const std::string& windowsFolder, ScanProgressView* view) noexcept {
    if (indexed)
        return;
    try {
        if (!Build(windowsFolder, view)) {
            nameIndex.Clear();
            winpath.clear();
            reversedNames_.clear();
        }
    } catch (const std::bad_alloc&) {
        LogError("classWindowsSxS.Init", OwnFailure(kFailureOutOfMemory));
        nameIndex.Clear();
        winpath.clear();
        reversedNames_.clear();
    }
    indexed = true;
}

bool classWindowsSxS::Build(const std::string& windowsFolder, ScanProgressView* view) {
    if (windowsFolder.empty())
        return false;
    for (std::string_view store : kStores) {
        platform::FileFinder finder;
        platform::FindData entry;
        const std::string pattern = windowsFolder + std::string(store) + "*";
        for (platform::Win32Error error = finder.First(pattern, entry); error == platform::kSuccess;
             error = finder.Next(entry)) {
            folderList.push_back(std::string(store) + entry.name);
            if (view)
                view->ProcessPendingEvents();
        }
    }

    myString index;
    if (!index.Valid()) {
        LogError("classWindowsSxS.Init", index.CreationFailure());
        return false;
    }
    // The progress text is the same for every folder but its name: looked up once.
    const std::string progressText = view ? GetText(text_keys::kStartscanInfo) : std::string{};
    std::u16string line;
    for (size_t position = 1; position <= folderList.size(); ++position) {
        const std::string& folder = folderList[position - 1];
        platform::FileFinder finder;
        platform::FindData entry;
        const std::string pattern = windowsFolder + folder + "\\*.*";
        for (platform::Win32Error error =
                 finder.First(pattern, entry, platform::FindFilter::kFilesOnly);
             error == platform::kSuccess; error = finder.Next(entry)) {
            line = platform::Utf8ToUtf16(FoldCase(entry.name));
            irregularNames_ = irregularNames_ || HasSeparator(line);
            reversedNames_.emplace_back(line.rbegin(), line.rend());
            line += u"?\r\n";
            index.Append(std::u16string_view(line));
        }
        if (index.GrowFailed()) {
            LogError("classWindowsSxS.Init", OwnFailure(kFailureOutOfMemory));
            return false;
        }
        if (view && position % kProgressSkipEvery != 0) {
            view->ProcessPendingEvents();
            view->SetSearchProgressLabel(progressText + " " +
                                         LeftChars(folder, kProgressNameChars) + "...");
        }
    }
    std::sort(reversedNames_.begin(), reversedNames_.end());
    nameIndex = std::move(index);
    winpath = FoldCase(windowsFolder);
    return true;
}

bool classWindowsSxS::FileExistsWinSxS(std::string_view path) const noexcept {
    try {
        const std::string folded = FoldCase(path);
        if (!folded.starts_with(winpath))
            return false;
        const size_t slash = folded.rfind('\\');
        if (slash == std::string::npos)
            return false;
        std::u16string wanted = platform::Utf8ToUtf16(std::string_view(folded).substr(slash + 1));
        if (!irregularNames_ && !HasSeparator(wanted)) {
            const std::u16string reversed(wanted.rbegin(), wanted.rend());
            const auto candidate =
                std::lower_bound(reversedNames_.begin(), reversedNames_.end(), reversed);
            return candidate != reversedNames_.end() && candidate->starts_with(reversed);
        }
        wanted += u'?';
        const char16_t* text = nameIndex.ToStringPtr();
        if (!text)
            return false;
        // A plain substring search: entries are separated only by CR LF, so a name that ends
        // with the wanted one matches too.
        const std::u16string_view all(text, static_cast<size_t>(nameIndex.Length()));
        return FindUnits(all, wanted) != std::u16string_view::npos;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

classWindowsSxS& WindowsSxS() noexcept {
    static classWindowsSxS index;
    return index;
}

} // namespace lmx
