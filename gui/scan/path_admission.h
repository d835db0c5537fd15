// Path extraction and problem admission: most scan tests find a registry text that ought to
// name an existing file or folder and ask whether it does. GetPathFromRegistryValue cuts a
// testable path out of the text, TestBrokenRegistryPath decides whether it is missing and
// reports it, and every report of every test passes the one gate addProblem, which drops
// problems on the ignore list, on expandable-string and multi-string values and on drives that
// are not fixed disks, and adds the rest to the problem collection.
//
// A path read from the registry is only tested for existence here: nothing opens it for
// writing, runs it or deletes it.
//
// "ignorelist.ini" (program folder): one problem identifier per line, lines ending in CR LF.
// Lines are compared with blanks removed at both ends, exactly and case-sensitively; empty lines
// are ignored; a missing file is an empty list. Lines are only appended (by the repair's
// self-learning); the options window deletes the whole file. A problem is ignored by a line of
// its identifier or of the one an earlier version gave it (EarlierUid), so lines written before
// the scan judged the 32-bit view's keys where they lie keep ignoring them.
// "selflearning.ini" (program folder): an INI file with section "Main"; each key is a problem
// identifier and its value the number of repair runs that found the problem and could not
// repair it. Above 2 the repair appends the identifier to the ignore list.
//
// No function throws; a caught failure is logged under the function's name and the neutral
// answer returned.
#pragma once

#include "gui/scan/problem.h"
#include "gui/scan/registry_access.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lmx {

/// Creates a problem (pType first, then pInternalType, pName and pKey, so the identifier holds
/// the final kind, name and key; then the cure fields and the description) and hands it to
/// addProblem. view is the registry view in which the entry was read and judged.
void ReportProblem(int32_t pType, int32_t pInternalType, std::string_view pName,
                   std::string_view pKey, uint32_t pCureKeyRoot, RegistryView view,
                   std::string_view pCureKeyName, std::string_view pCureKeyValueName,
                   uint32_t pCureValueType, std::string_view pCureMissingfile,
                   std::string_view pCureFilename, std::string_view pDescription) noexcept;

/// ReportProblem of a registry key or value: name RootKeyName(root) + "\" + key path, key
/// name + "\" + value name, value type 0, no missing file and no file name.
void ReportKeyProblem(int32_t pInternalType, uint32_t root, RegistryView view,
                      std::string_view keyPath, std::string_view valueName,
                      std::string_view description) noexcept;

/// The admission gate: run-log line "addProblem"; a problem on the ignore list, a registry
/// problem on a REG_EXPAND_SZ or REG_MULTI_SZ value (but for the shared-folder test 24), or
/// one whose missing file lies on a drive without root, removable, network or CD-ROM (but for
/// the file tests 11, 12, 37, 38, 39, 46, 47) is written to the app log as ignored or skipped
/// and dropped; any other is written to the app log and added to the collection.
void addProblem(std::shared_ptr<Problem> problem) noexcept;

/// A testable absolute path on a fixed drive cut out of a registry text, or empty: one
/// trailing "\" and the enclosing quotes removed, the text cut at a further quote,
/// "%SystemRoot%" and "%ProgramFiles%" (exact case) expanded, msiexec and rundll32 commands
/// refused, only "X:\" paths on fixed drives kept, blanks trimmed. The text ends at its first
/// NUL, as every Windows call that is handed it would read it.
std::string GetPathFromRegistryValue(std::string_view text) noexcept;

/// Whether the text names a path that is missing; with report, the missing path is reported
/// (pName displayName, pKey valueName) with the value's type read in the given view.
///
/// A path is missing when neither it nor its 64-bit Program Files form exists (for an entry of
/// a 32-bit view's own branch, a "Wow6432Node" key, nor its form in the system folder of
/// 32-bit programs, SysWOW64), no file of its
/// name lies in the side-by-side or driver store (Windows Vista and later), no shorter
/// candidate cut at a blank exists (with cutAtBlanks), and it ends in a letter or digit. A
/// path of 260 characters or more that is not found is not judged: the classic file calls
/// cannot reach such a path, so not finding it proves nothing.
bool TestBrokenRegistryPath(std::string_view text, std::string_view displayName, uint32_t root,
                            RegistryView view, std::string_view keyPath, std::string_view valueName,
                            int32_t pInternalType, bool cutAtBlanks, bool report) noexcept;

/// TestBrokenRegistryPath with an extension filter, always reporting: with a non-empty list
/// and text, the text's extension (after its last ".") followed by "," must occur in the list
/// followed by "," (without regard to case); otherwise nothing is tested.
void TestBrokenRegistryPathEx(std::string_view text, uint32_t root, RegistryView view,
                              std::string_view keyPath, std::string_view valueName,
                              int32_t pInternalType, std::string_view extensions,
                              bool cutAtBlanks) noexcept;

/// FileExists, else FileExists of the path with every exact occurrence of the Program Files
/// folder replaced by the 64-bit one (when that is known and differs).
bool FileExistsEx(const std::string& path) noexcept;

/// Whether the path's attributes include the directory bit; false when they cannot be read.
bool IsFolder(const std::string& path) noexcept;

/// The drive type of the first three characters ("C:\"); 0 when it cannot be asked.
uint32_t MyGetDriveType(std::string_view rootPath) noexcept;

/// Whether the identifier is a line of "ignorelist.ini".
bool IsInIgnoreList(std::string_view uid) noexcept;
/// Whether the problem's identifier, or the identifier an earlier version gave it (EarlierUid),
/// is a line of "ignorelist.ini": the gate's question. The file itself is left as it is.
bool IsInIgnoreList(const Problem& problem) noexcept;

/// The length limit of a path the classic Windows file calls can test, in characters.
inline constexpr size_t kLongestTestablePath = 259;

} // namespace lmx
