// One finding of a scan: what the user is shown and everything the repair needs to cure it,
// so the repair never repeats the test.
#pragma once

#include "gui/scan/registry_access.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lmx {

// The kinds of problem (pType).
inline constexpr int32_t kProblemRegistry = 0;
inline constexpr int32_t kProblemShortcut = 1;
inline constexpr int32_t kProblemFile = 2;
/// Set by the repair once a problem is cured.
inline constexpr int32_t kProblemCured = -1;

/// What replaces every blank of an identifier, so an identifier holds no blanks and serves as
/// a key of "selflearning.ini" and a line of "ignorelist.ini".
inline constexpr std::string_view kUidBlank = "<<<_>>>";

/// The identifier of a problem: the kind word ("registry", "shortcut", "file", "unknown"),
/// "_", name, "_", key, every blank replaced by kUidBlank.
std::string MakeUid(int32_t type, std::string_view name, std::string_view key);

/// The language-file key of the status of a problem number (pInternalType).
std::string_view StatusKeyOf(int32_t internalType) noexcept;

class Problem {
public:
    /// The scan-plan entry or check that found the problem.
    int32_t pInternalType = 0;
    /// Shown to the user: usually a text of the language file, a blank, the path or name.
    std::string pDescription;
    /// The path that does not exist and makes this a problem; empty when none.
    std::string pCureMissingfile;
    /// For file-system problems: the file or folder the repair deletes.
    std::string pCureFilename;
    /// The registry root as its predefined handle value; 0 for file-system problems.
    uint32_t pCureKeyRoot = 0;
    std::string pCureKeyName;
    /// Empty means the key itself or its default value.
    std::string pCureKeyValueName;
    /// The value's REG_* type; 0 where not read.
    uint32_t pCureValueType = 0;
    /// The registry view in which the entry was read and judged; the repair acts on the entry
    /// in this same view. kNone for file-system problems.
    RegistryView pCureKeyView = RegistryView::kNone;

    Problem() { MakeUid(); }

    int32_t pType() const noexcept { return pType_; }
    const std::string& pName() const noexcept { return pName_; }
    const std::string& pKey() const noexcept { return pKey_; }
    const std::string& uid() const noexcept { return uid_; }

    // Each writer stores the value and recomputes the identifier from all three fields.
    void SetPType(int32_t type);
    void SetPName(std::string name);
    void SetPKey(std::string key);

    /// The localized kind name ("type_registry" ...; defaults "Registry", "Shortcut", "File");
    /// empty for any other kind.
    std::string pTypeName() const;
    /// The localized status text of pInternalType (empty default).
    std::string pStatusName() const;
    /// One line with every field, for the logs: kind " : " status " | " file name " : "
    /// [value type name " ; " for registry problems] root "\" key "\" value " | " missing
    /// file. Empty when the line cannot be built.
    std::string FriendlyDescription() const noexcept;

private:
    void MakeUid();

    int32_t pType_ = 0;
    std::string pName_;
    std::string pKey_;
    std::string uid_;
};

/// The identifier an earlier version gave the same finding, where it differs; empty otherwise.
///
/// Before the scan judged both registry views, it listed the keys of some tests in the 32-bit
/// view and named each the way that view names it, without the "Wow6432Node" step where a
/// 64-bit Windows keeps it (HKLM\SOFTWARE\Wow6432Node\..., HKCR\Wow6432Node\...). Those tests
/// are the shared DLLs (9), installer folders (16), programs cache (20), empty uninstall keys
/// (40), applications (14) and the keys at the top of the classes (18, 36) with the checks run
/// on them (shell verbs 14 and 29, icons 22). Lines of "ignorelist.ini" and keys of
/// "selflearning.ini" of that time name such a finding this way. The other tests read the
/// native view then and never judged the 32-bit view's keys: a name without the step meant the
/// native key, so their findings have no earlier identifier. The step is only ever taken away,
/// never added: a finding at a plain key has no other identifier than its own.
std::string EarlierUid(const Problem& problem);

} // namespace lmx
