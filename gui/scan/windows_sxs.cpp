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
#include <functional>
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

} // namespace

void classWindowsSxS::Init(const std::string& windowsFolder, ScanProgressView* view) noexcept {
    if (indexed)
        return;
    try {
        if (!Build(windowsFolder, view)) {
            nameIndex.Clear();
            winpath.clear();
        }
    } catch (const std::bad_alloc&) {
        LogError("classWindowsSxS.Init", OwnFailure(kFailureOutOfMemory));
        nameIndex.Clear();
        winpath.clear();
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
        wanted += u'?';
        const char16_t* text = nameIndex.ToStringPtr();
        if (!text)
            return false;
        // A plain substring search: entries are separated only by CR LF, so a name that ends
        // with the wanted one matches too. It runs over the bytes of the UTF-16 text with a
        // skip table (a whole index is searched for every missing name); a match must begin
        // on a character.
        const std::string_view bytes(reinterpret_cast<const char*>(text),
                                     static_cast<size_t>(nameIndex.Length()) * 2);
        const std::string_view needle(reinterpret_cast<const char*>(wanted.data()),
                                      wanted.size() * 2);
        const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
        for (auto from = bytes.begin();;) {
            const auto match = std::search(from, bytes.end(), searcher);
            if (match == bytes.end())
                return false;
            if ((match - bytes.begin()) % 2 == 0)
                return true;
            from = match + 1;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

classWindowsSxS& WindowsSxS() noexcept {
    static classWindowsSxS index;
    return index;
}

} // namespace lmx
