// One finding of a scan.
#include "gui/scan/problem.h"

#include "gui/core/text_keys.h"
#include "gui/core/text_util.h"
#include "gui/core/texts.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <new>

namespace lmx {
namespace {

constexpr std::string_view kWow64Step = "Wow6432Node";

/// Whether the path's first key is name (letter case aside) and more follows below it.
bool BeginsWithKey(std::string_view path, std::string_view name) {
    return path.size() > name.size() && path[name.size()] == '\\' &&
           platform::EqualsIgnoreCase(path.substr(0, name.size()), name);
}

/// The start of a stored key path up to and with the step into the 32-bit view's own branch,
/// as the path spells it: "SOFTWARE\Wow6432Node" below HKLM, "Wow6432Node" below HKCR. Empty
/// when the key does not lie below that branch.
std::string_view RedirectedBranch(uint32_t root, std::string_view keyPath) {
    size_t start = 0;
    if (root == platform::kHkeyLocalMachine) {
        if (!BeginsWithKey(keyPath, "SOFTWARE"))
            return {};
        start = std::string_view("SOFTWARE\\").size();
    } else if (root != platform::kHkeyClassesRoot) {
        return {};
    }
    if (!BeginsWithKey(keyPath.substr(start), kWow64Step))
        return {};
    return keyPath.substr(0, start + kWow64Step.size());
}

/// Whether the earlier version named a finding of this test in the 32-bit view without the
/// step (the tests EarlierUid lists). below is the key path below the branch.
bool NamedWithoutStepBefore(int32_t internalType, std::string_view below) {
    switch (internalType) {
    case 9:
    case 14:
    case 16:
    case 18:
    case 20:
    case 29:
    case 36:
    case 40:
        return true;
    case 22:
        // The icon of a key at the top of the classes (name, "DefaultIcon"); the icon of a
        // class, a level deeper below "CLSID", belongs to the class test, which read the
        // native view.
        return below.find('\\') != std::string_view::npos && below.find('\\') == below.rfind('\\');
    default:
        return false;
    }
}

} // namespace

std::string MakeUid(int32_t type, std::string_view name, std::string_view key) {
    std::string_view kind = "unknown";
    if (type == kProblemRegistry)
        kind = "registry";
    else if (type == kProblemShortcut)
        kind = "shortcut";
    else if (type == kProblemFile)
        kind = "file";
    std::string uid;
    uid.reserve(kind.size() + name.size() + key.size() + 2);
    uid.append(kind).append("_").append(name).append("_").append(key);
    return ReplaceAll(std::move(uid), " ", kUidBlank);
}

std::string_view StatusKeyOf(int32_t internalType) noexcept {
    switch (internalType) {
    case 17:
    case 36:
        return text_keys::kStatusUnusedSuffix;
    case 34:
    case 35:
        return text_keys::kStatusWronghelp;
    case 4:
    case 40:
        return text_keys::kStatusWronguninstall;
    case 11:
    case 12:
    case 46:
    case 47:
        return text_keys::kStatusUnusedfile;
    case 1:
    case 2:
    case 44:
    case 45:
        return text_keys::kStatusBrokenlink;
    default:
        return text_keys::kStatusActivex;
    }
}

std::string EarlierUid(const Problem& problem) {
    if (problem.pType() != kProblemRegistry)
        return {};
    const std::string_view branch = RedirectedBranch(problem.pCureKeyRoot, problem.pCureKeyName);
    if (branch.empty() ||
        !NamedWithoutStepBefore(problem.pInternalType,
                                std::string_view(problem.pCureKeyName).substr(branch.size() + 1)))
        return {};
    // The names hold the key qualified by its root: "HKLM\SOFTWARE\Wow6432Node\..." was
    // "HKLM\SOFTWARE\...", "HKCR\Wow6432Node\..." was "HKCR\...".
    const std::string root(RootKeyName(problem.pCureKeyRoot));
    const std::string stored = root + "\\" + std::string(branch) + "\\";
    const std::string named = stored.substr(0, stored.size() - kWow64Step.size() - 1);
    std::string earlier = lmx::MakeUid(problem.pType(), ReplaceAll(problem.pName(), stored, named),
                                       ReplaceAll(problem.pKey(), stored, named));
    if (earlier == problem.uid())
        earlier.clear();
    return earlier;
}

void Problem::MakeUid() {
    uid_ = lmx::MakeUid(pType_, pName_, pKey_);
}

void Problem::SetPType(int32_t type) {
    pType_ = type;
    MakeUid();
}

void Problem::SetPName(std::string name) {
    pName_ = std::move(name);
    MakeUid();
}

void Problem::SetPKey(std::string key) {
    pKey_ = std::move(key);
    MakeUid();
}

std::string Problem::pTypeName() const {
    switch (pType_) {
    case kProblemRegistry:
        return GetText(text_keys::kTypeRegistry, "Registry");
    case kProblemShortcut:
        return GetText(text_keys::kTypeShortcut, "Shortcut");
    case kProblemFile:
        return GetText(text_keys::kTypeFile, "File");
    default:
        return {};
    }
}

std::string Problem::pStatusName() const {
    return GetText(StatusKeyOf(pInternalType));
}

std::string Problem::FriendlyDescription() const noexcept {
    try {
        std::string line = pTypeName();
        line.append(" : ").append(pStatusName());
        line.append(" | ").append(pCureFilename).append(" : ");
        if (pType_ == kProblemRegistry)
            line.append(ValueTypeName(pCureValueType)).append(" ; ");
        line.append(RootKeyName(pCureKeyRoot)).append("\\").append(pCureKeyName);
        line.append("\\").append(pCureKeyValueName);
        line.append(" | ").append(pCureMissingfile);
        return line;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace lmx
