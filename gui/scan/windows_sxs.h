// The side-by-side index: on Windows Vista and later many system files live only in the
// side-by-side store ("winsxs") or the driver store, and a registered path in the system folder
// that is missing there may still be served from a store. The index holds the name of every
// file of both stores, and a missing path inside the Windows folder whose file name appears
// in it is not reported.
//
// The index is built once per process, before the first scan item, and never refreshed.
#pragma once

#include "gui/scan/scan_view.h"
#include "gui/textbuf/my_string.h"

#include <string>
#include <string_view>
#include <vector>

namespace lmx {

class classWindowsSxS {
public:
    /// False until Init has run once, successfully or not.
    bool indexed = false;
    /// The folders indexed, relative to the Windows folder, each beginning with "\".
    std::vector<std::string> folderList;
    /// The Windows folder, case-folded, set when indexing completes.
    std::string winpath;
    /// One entry per indexed file: its name case-folded, "?", CR LF.
    myString nameIndex;

    /// Builds the index once: every entry of "\winsxs\" and of
    /// "\System32\DriverStore\FileRepository\" below windowsFolder becomes a folder of the
    /// list, and every file of those folders an entry. view, when given, processes pending
    /// events after every entry listed and shows the folder being indexed. A failure leaves
    /// the index empty (every lookup then answers false) and indexed true all the same.
    void Init(const std::string& windowsFolder, ScanProgressView* view = nullptr) noexcept;

    /// Whether the path lies in the Windows folder and a file of its name (or of a name that
    /// ends with it, "shell32.dll" for "l32.dll") is in the index.
    bool FileExistsWinSxS(std::string_view path) const noexcept;

private:
    bool Build(const std::string& windowsFolder, ScanProgressView* view);

    /// The indexed names reversed and sorted, so "a name that ends with the wanted one" is a
    /// binary search instead of a search through the whole index. Exact for every name
    /// without "?", CR or LF (the index's separators); other names, or an index holding such
    /// a name, are searched in the index itself.
    std::vector<std::u16string> reversedNames_;
    bool irregularNames_ = false;
};

/// The one index of the program.
classWindowsSxS& WindowsSxS() noexcept;

} // namespace lmx
