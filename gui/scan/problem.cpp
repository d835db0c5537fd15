// One finding of a scan.
#include "gui/scan/problem.h"

#include "gui/core/text_keys.h"
#include "gui/core/text_util.h"
#include "gui/core/texts.h"

#include <new>

namespace lmx {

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
