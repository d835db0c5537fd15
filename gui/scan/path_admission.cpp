// Path extraction, the broken-path test and the admission gate.
#include "gui/scan/path_admission.h"

#include "gui/core/failure.h"
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/text_keys.h"
#include "gui/core/text_util.h"
#include "gui/core/texts.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/text_functions.h"
#include "gui/scan/windows_sxs.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <new>
#include <unordered_set>

namespace lmx {
namespace {

/// Whether the gate looks at the drive of a problem's missing file: not for the file tests,
/// whose entries are files found on the disk itself, nor for the Start-menu order lists.
bool ChecksDrive(int32_t internalType) {
    switch (internalType) {
    case 11:
    case 12:
    case 37:
    case 38:
    case 39:
    case 46:
    case 47:
        return false;
    default:
        return true;
    }
}

/// The shared-folder test, whose values are multi-strings by nature.
constexpr int32_t kSharedFolderTest = 24;

/// Drive types that make a problem's path untestable: no root, removable, network, CD-ROM.
bool IsUnsupportedDrive(uint32_t type) {
    return type == platform::kDriveNoRootDir || type == platform::kDriveRemovable ||
           type == platform::kDriveRemote || type == platform::kDriveCdrom;
}

/// Whether the text begins with "X:\" (characters 2 and 3 are ":\").
bool HasDriveRoot(std::string_view text) {
    return text.size() > 2 && text[1] == ':' && text[2] == '\\';
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

/// A missing path is only reported when it ends in a letter or digit: paths ending in
/// punctuation, brackets or characters outside ASCII are left alone.
bool EndsInLetterOrDigit(std::string_view path) {
    if (path.empty())
        return false;
    char last = path.back();
    if (last >= 'A' && last <= 'Z')
        last = static_cast<char>(last - 'A' + 'a');
    return (last >= 'a' && last <= 'z') || (last >= '0' && last <= '9');
}

/// Whether a key path lies in a 32-bit view's own branch (a "Wow6432Node" key on the way).
bool InWow64Branch(std::string_view keyPath) {
    for (size_t start = 0; start <= keyPath.size();) {
        const size_t end = std::min(keyPath.find('\\', start), keyPath.size());
        if (platform::EqualsIgnoreCase(keyPath.substr(start, end - start), "Wow6432Node"))
            return true;
        start = end + 1;
    }
    return false;
}

/// Whether a path a 32-bit program registered exists as that program sees it: its system
/// folder is the Windows folder's "SysWOW64", which this 64-bit program sees under that name.
bool ExistsFor32BitProgram(const std::string& path) {
    const ProgramFolders& folders = Folders();
    const std::string& system = folders.system;
    if (system.empty() || folders.windows.empty() || path.size() <= system.size() ||
        path[system.size()] != '\\' ||
        !platform::EqualsIgnoreCase(std::string_view(path).substr(0, system.size()), system))
        return false;
    return FileExists(folders.windows + "\\SysWOW64" + path.substr(system.size()));
}

/// Whether a path exists for the program that registered it (wow64: a 32-bit program).
bool ExistsFor(const std::string& path, bool wow64) {
    return FileExistsEx(path) || (wow64 && ExistsFor32BitProgram(path));
}

/// Whether a shorter candidate, cut before a blank, exists: every cut is tried from the last
/// blank down to the first.
bool ShorterCandidateExists(std::string candidate, bool wow64) {
    bool found = false;
    for (size_t blank = candidate.rfind(' '); blank != std::string::npos;
         blank = candidate.rfind(' ')) {
        candidate = std::string(TrimBlanks(std::string_view(candidate).substr(0, blank)));
        if (!candidate.empty() && ExistsFor(candidate, wow64))
            found = true;
    }
    return found;
}

bool IsBroken(const std::string& path, bool cutAtBlanks, bool wow64) {
    if (ExistsFor(path, wow64))
        return false;
    if (WindowsLength(path) > kLongestTestablePath)
        return false;
    if (Globals().OsVersionCode > 6 && WindowsSxS().FileExistsWinSxS(path))
        return false;
    if (cutAtBlanks && ShorterCandidateExists(path, wow64))
        return false;
    return EndsInLetterOrDigit(path);
}

/// The ignore list as last read, with the stamp of the file it was read from. Every report
/// asks the file system for the file's stamp and reads the list again when it changed (or
/// the file came or went), so a report sees the list as it is on disk without reading the
/// whole file each time.
class IgnoreListCache {
public:
    /// Whether uid, or else the non-empty earlier, is a line of the list.
    bool Contains(std::string_view uid, std::string_view earlier = {}) {
        const std::string path = PathOf(files::kIgnoreList);
        platform::FindData stamp;
        if (platform::GetAttributesEx(path, stamp) != platform::kSuccess) {
            Forget();
            return false; // a missing list ignores nothing
        }
        auto inFile = [&] {
            return LineInFile(uid, path) || (!earlier.empty() && LineInFile(earlier, path));
        };
        if ((stamp.attributes & platform::kFileAttributeDirectory) != 0)
            return inFile();
        if (!valid_ || path != path_ || stamp.size != stamp_.size ||
            stamp.lastWriteTime != stamp_.lastWriteTime ||
            stamp.creationTime != stamp_.creationTime) {
            if (!Read(path)) {
                Forget();
                return inFile(); // reports why the list cannot be read
            }
            path_ = path;
            stamp_ = stamp;
            valid_ = true;
        }
        return lines_.contains(std::string(TrimBlanks(uid))) ||
               (!earlier.empty() && lines_.contains(std::string(TrimBlanks(earlier))));
    }

private:
    void Forget() {
        valid_ = false;
        lines_.clear();
    }

    /// The lines as LineInFile compares them: ending at CR, LF or CR LF, blanks around them
    /// removed, empty ones left out.
    bool Read(const std::string& path) {
        platform::File file;
        if (platform::OpenForReading(path, file) != platform::kSuccess)
            return false;
        lines_.clear();
        std::string pending;
        char buffer[16384];
        for (;;) {
            uint32_t got = 0;
            if (file.Read(buffer, sizeof buffer, got) != platform::kSuccess)
                return false;
            if (got == 0)
                break;
            std::string_view chunk(buffer, got);
            for (size_t end = chunk.find_first_of("\r\n"); end != std::string_view::npos;
                 end = chunk.find_first_of("\r\n")) {
                pending.append(chunk.substr(0, end));
                AddLine(pending);
                pending.clear();
                chunk.remove_prefix(end + 1);
            }
            pending.append(chunk);
        }
        AddLine(pending);
        return true;
    }

    void AddLine(std::string_view line) {
        const std::string_view trimmed = TrimBlanks(line);
        if (!trimmed.empty())
            lines_.emplace(trimmed);
    }

    bool valid_ = false;
    std::string path_;
    platform::FindData stamp_;
    std::unordered_set<std::string> lines_;
};

} // namespace

void ReportProblem(int32_t pType, int32_t pInternalType, std::string_view pName,
                   std::string_view pKey, uint32_t pCureKeyRoot, RegistryView view,
                   std::string_view pCureKeyName, std::string_view pCureKeyValueName,
                   uint32_t pCureValueType, std::string_view pCureMissingfile,
                   std::string_view pCureFilename, std::string_view pDescription) noexcept {
    try {
        auto problem = std::make_shared<Problem>();
        problem->SetPType(pType);
        problem->pInternalType = pInternalType;
        problem->SetPName(std::string(pName));
        problem->SetPKey(std::string(pKey));
        problem->pCureKeyRoot = pCureKeyRoot;
        problem->pCureKeyView = view;
        problem->pCureKeyName = pCureKeyName;
        problem->pCureKeyValueName = pCureKeyValueName;
        problem->pCureValueType = pCureValueType;
        problem->pCureMissingfile = pCureMissingfile;
        problem->pCureFilename = pCureFilename;
        problem->pDescription = pDescription;
        addProblem(std::move(problem));
    } catch (const std::bad_alloc&) {
        LogError("ReportProblem", OwnFailure(kFailureOutOfMemory));
    }
}

void ReportKeyProblem(int32_t pInternalType, uint32_t root, RegistryView view,
                      std::string_view keyPath, std::string_view valueName,
                      std::string_view description) noexcept {
    try {
        const std::string name = std::string(RootKeyName(root)) + "\\" + std::string(keyPath);
        const std::string key = name + "\\" + std::string(valueName);
        ReportProblem(kProblemRegistry, pInternalType, name, key, root, view, keyPath, valueName, 0,
                      {}, {}, description);
    } catch (const std::bad_alloc&) {
        LogError("ReportKeyProblem", OwnFailure(kFailureOutOfMemory));
    }
}

void addProblem(std::shared_ptr<Problem> problem) noexcept {
    if (!problem)
        return;
    try {
        WriteRunLog("addProblem");
        if (IsInIgnoreList(*problem)) {
            WriteAppLog("Problem ignored (on ignore list) : " + problem->FriendlyDescription());
            return;
        }
        if (problem->pType() == kProblemRegistry &&
            (problem->pCureValueType == platform::kRegExpandSz ||
             problem->pCureValueType == platform::kRegMultiSz) &&
            problem->pInternalType != kSharedFolderTest) {
            WriteAppLog("Problem skipped (unsupported registry value type) : " +
                        problem->FriendlyDescription());
            return;
        }
        if (ChecksDrive(problem->pInternalType) && HasDriveRoot(problem->pCureMissingfile)) {
            const uint32_t driveType = MyGetDriveType(problem->pCureMissingfile.substr(0, 3));
            if (IsUnsupportedDrive(driveType)) {
                WriteAppLog("Problem skipped (pointing to unsupported drive " +
                            std::to_string(driveType) + " ) : " + problem->FriendlyDescription());
                return;
            }
        }
        WriteAppLog("Problem: " + problem->FriendlyDescription());
        ProblemCollection().Add(std::move(problem));
    } catch (const std::bad_alloc&) {
        LogError("addProblem", OwnFailure(kFailureOutOfMemory));
    }
}

std::string GetPathFromRegistryValue(std::string_view text) noexcept {
    try {
        // A Windows string ends at its first NUL: that is the path every file call would test.
        text = text.substr(0, text.find('\0'));
        if (!text.empty() && text.back() == '\\')
            text.remove_suffix(1);
        if (!text.empty() && text.front() == '"') {
            text.remove_prefix(1);
            if (!text.empty() && text.back() == '"')
                text.remove_suffix(1);
        }
        text = text.substr(0, text.find('"'));
        std::string path(text);
        const ProgramFolders& folders = Folders();
        path = ReplaceAll(std::move(path), "%SystemRoot%", folders.windows);
        path = ReplaceAll(std::move(path), "%ProgramFiles%", folders.programFiles);
        // Installer and rundll32 commands are never tested.
        if (StartsWithIgnoringAsciiCase(path, "msiexec.exe") ||
            StartsWithIgnoringAsciiCase(path, "rundll32"))
            return {};
        if (!HasDriveRoot(path) ||
            MyGetDriveType(std::string_view(path).substr(0, 3)) != platform::kDriveFixed)
            return {};
        return std::string(TrimBlanks(path));
    } catch (const std::bad_alloc&) {
        LogError("GetPathFromRegistryValue", OwnFailure(kFailureOutOfMemory));
        return {};
    }
}

bool TestBrokenRegistryPath(std::string_view text, std::string_view displayName, uint32_t root,
                            RegistryView view, std::string_view keyPath, std::string_view valueName,
                            int32_t pInternalType, bool cutAtBlanks, bool report) noexcept {
    bool broken = false;
    try {
        if (text.empty())
            return false;
        // The type of the very entry whose text is judged: read in the view the text came from.
        const uint32_t type = GetRegistryValueTypeInView(root, keyPath, valueName, view);
        const std::string path = GetPathFromRegistryValue(text);
        if (path.empty())
            return false;
        broken = IsBroken(path, cutAtBlanks, InWow64Branch(keyPath));
        if (broken && report) {
            ReportProblem(kProblemRegistry, pInternalType, displayName, valueName, root, view,
                          keyPath, valueName, type, path, {},
                          GetText(text_keys::kDescriptionWronglink) + " " + path);
        }
        return broken;
    } catch (const std::bad_alloc&) {
        LogError("TestBrokenRegistryPath", OwnFailure(kFailureOutOfMemory));
        return broken;
    }
}

void TestBrokenRegistryPathEx(std::string_view text, uint32_t root, RegistryView view,
                              std::string_view keyPath, std::string_view valueName,
                              int32_t pInternalType, std::string_view extensions,
                              bool cutAtBlanks) noexcept {
    try {
        if (!extensions.empty() && !text.empty()) {
            const size_t dot = text.rfind('.');
            if (dot == std::string_view::npos)
                return;
            const std::string wanted = FoldCase(text.substr(dot + 1)) + ",";
            if (FoldCase(extensions).append(",").find(wanted) == std::string::npos)
                return;
        }
        const std::string displayName =
            std::string(RootKeyName(root)) + "\\" + std::string(keyPath);
        TestBrokenRegistryPath(text, displayName, root, view, keyPath, valueName, pInternalType,
                               cutAtBlanks, true);
    } catch (const std::bad_alloc&) {
        LogError("TestBrokenRegistryPathEx", OwnFailure(kFailureOutOfMemory));
    }
}

bool FileExistsEx(const std::string& path) noexcept {
    try {
        if (FileExists(path))
            return true;
        const ProgramFolders& folders = Folders();
        if (folders.programFiles64.empty() || folders.programFiles64 == folders.programFiles ||
            folders.programFiles.empty())
            return false;
        // A path without the 32-bit folder in it is the same path again: asked once above.
        const std::string other = ReplaceAll(path, folders.programFiles, folders.programFiles64);
        return other != path && FileExists(other);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool IsFolder(const std::string& path) noexcept {
    uint32_t attributes = 0;
    if (platform::GetAttributes(path, attributes) != platform::kSuccess)
        return false;
    return (attributes & platform::kFileAttributeDirectory) != 0;
}

uint32_t MyGetDriveType(std::string_view rootPath) noexcept {
    try {
        return platform::GetDriveKind(std::string(rootPath.substr(0, 3)));
    } catch (const std::bad_alloc&) {
        LogError("MyGetDriveType", OwnFailure(kFailureOutOfMemory));
        return platform::kDriveUnknown;
    }
}

namespace {

IgnoreListCache& IgnoreList() {
    static IgnoreListCache list;
    return list;
}

} // namespace

bool IsInIgnoreList(std::string_view uid) noexcept {
    try {
        return IgnoreList().Contains(uid);
    } catch (const std::bad_alloc&) {
        return LineInFile(uid, PathOf(files::kIgnoreList));
    }
}

bool IsInIgnoreList(const Problem& problem) noexcept {
    try {
        // Lines are never rewritten: a line an earlier version wrote keeps its form.
        return IgnoreList().Contains(problem.uid(), EarlierUid(problem));
    } catch (const std::bad_alloc&) {
        return IsInIgnoreList(problem.uid());
    }
}

} // namespace lmx
