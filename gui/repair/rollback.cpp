// The rollback store: value snapshots, their item sections in "rollback.ini", the sets and the
// restore. The file format is described in rollback.h.
#include "gui/repair/rollback.h"

#include "gui/core/failure.h"
#include "gui/core/folders.h"
#include "gui/core/logs.h"
#include "gui/core/text_util.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <new>
#include <set>

namespace lmx {
namespace {

// Holds the set headers id_N, date_N, count_N and restored_N. HeaderLines writes them, SaveAllSets
// rewrites them in place, and LoadHeaders and classSetOfRollbacks::Load read them.
constexpr std::string_view kSetsSection = "sets";
// Values of pRegValueEncoding. "bytes" means a value was read. "absent" means the key did not
// exist at snapshot time. "none" means the key opened but no value was read.
constexpr std::string_view kEncodingBytes = "bytes";
constexpr std::string_view kEncodingNone = "none";
constexpr std::string_view kEncodingAbsent = "absent";

// HexOf writes upper-case digits only, while HexValue reads both cases, so hand-edited lower-case
// data still loads.
constexpr char kHexDigits[] = "0123456789ABCDEF";

/// The view an item acts in; a finding without one (or an item of an earlier file) means the
/// 64-bit view.
RegistryView ItemView(RegistryView view) noexcept {
    // Only kDefault is kept as it is; every other view collapses to k64Bit. ViewText therefore
    // only ever meets these two values, and an item round-trips through "32" and "64".
    return view == RegistryView::kDefault ? RegistryView::kDefault : RegistryView::k64Bit;
}

// LoadFromSection parses this back: "32" gives kDefault and "64" gives k64Bit. Any other text
// makes the item unreadable.
std::string_view ViewText(RegistryView view) noexcept {
    return view == RegistryView::kDefault ? "32" : "64";
}

// Reverses RootKeyName over the five roots by exact comparison. It returns 0 for an unknown name,
// which LoadFromSection treats as a damaged item.
uint32_t RootOfName(std::string_view name) noexcept {
    for (const uint32_t root :
         {platform::kHkeyClassesRoot, platform::kHkeyCurrentUser, platform::kHkeyLocalMachine,
          platform::kHkeyUsers, platform::kHkeyCurrentConfig})
        if (RootKeyName(root) == name)
            return root;
    return 0;
}

// Returns -1 for anything that is not a hex digit; every caller checks for a negative result.
int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Each byte becomes two digits, high nibble first. For example {0x0A, 0xFF} gives "0AFF", and an
// empty vector gives an empty string.
std::string HexOf(const std::vector<uint8_t>& bytes) {
    std::string hex(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        hex[2 * i] = kHexDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
    }
    return hex;
}

/// Hexadecimal pairs to bytes; false for an odd length or a character that is no digit.
bool BytesOfHex(std::string_view hex, std::vector<uint8_t>& bytes) {
    // An odd length such as "ABC" cannot form whole bytes.
    if (hex.size() % 2 != 0)
        return false;
    std::vector<uint8_t> result(hex.size() / 2);
    for (size_t i = 0; i < result.size(); ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // Example: "3c" gives high 3 and low 12, so the byte is 0x3C.
        result[i] = static_cast<uint8_t>(high << 4 | low);
    }
    // The output is assigned only after every pair has parsed, so on failure the caller's vector
    // keeps its old content.
    bytes = std::move(result);
    return true;
}

/// A decimal number written without sign, blanks or leading zeros.
template <typename Number> bool ParseCanonical(std::string_view text, Number& value) noexcept {
    // Rejects an empty text and a leading zero, as in "007". A lone "0" passes.
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return false;
    Number parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text must be consumed, so "12a" fails. A number too large for the type reports
    // result_out_of_range and fails too.
    if (error != std::errc{} || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

/// Whether a name reads back from an INI line exactly as it is written there.
bool SurvivesIniLine(std::string_view name) noexcept {
    // Any control byte, and any byte of a UTF-8 multi-byte character, fails at once.
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E)
            return false;
    }
    // The empty name, which is the default value, needs no second form.
    if (name.empty())
        return true;
    // Blanks and quotes at either end are what INI reading strips, so such a name would read back
    // shorter.
    const auto edge = [](char c) { return c == ' ' || c == '"' || c == '\''; };
    return !edge(name.front()) && !edge(name.back());
}

/// The name for the eye: every character that an INI line would not keep becomes "?".
std::string PlainName(std::string_view name) {
    std::string plain;
    // Example: "a\tb" becomes "a?b", and the two bytes C3 A9 become a single "?".
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte >= 0x20 && byte <= 0x7E) {
            plain.push_back(name[i]);
            continue;
        }
        plain.push_back('?');
        // The continuation bytes of a UTF-8 sequence belong to the same character.
        while (byte >= 0xC0 && i + 1 < name.size() &&
               (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80)
            ++i;
    }
    return plain;
}

/// UTF-8 bytes with everything but printable ASCII (and "%" and quotes) as "%XX".
std::string PercentEncoded(std::string_view name) {
    std::string encoded;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Space, "%" and both quotes are escaped as well. Escaping "%" keeps decoding unambiguous.
        // Example: "a b%" becomes "a%20b%25".
        if (byte > 0x20 && byte < 0x7F && c != '%' && c != '"' && c != '\'') {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHexDigits[byte >> 4]);
            encoded.push_back(kHexDigits[byte & 0x0F]);
        }
    }
    return encoded;
}

bool PercentDecoded(std::string_view encoded, std::string& name) {
    std::string decoded;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded.push_back(encoded[i]);
            continue;
        }
        // Two characters must follow the "%". For "%4" (size 2), i + 2 = 2 is not below 2, so
        // decoding fails; for "%41" it passes.
        if (i + 2 >= encoded.size())
            return false;
        const int high = HexValue(encoded[i + 1]);
        const int low = HexValue(encoded[i + 2]);
        if (high < 0 || low < 0)
            return false;
        decoded.push_back(static_cast<char>(high << 4 | low));
        i += 2;
    }
    // Only written on success, so a bad sequence leaves the caller's name unchanged.
    name = std::move(decoded);
    return true;
}

/// Windows-1252 bytes as UTF-8: the ANSI code page in which files of earlier versions hold
/// string data (the five unassigned bytes stand for the control characters of their number,
/// as Windows maps them).
std::string Utf8OfAnsi(const std::vector<uint8_t>& bytes) {
    // Only bytes 0x80 to 0x9F are looked up here. Every other byte is taken as the code point of
    // the same number.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::u16string units;
    units.reserve(bytes.size());
    for (const uint8_t byte : bytes)
        units.push_back(byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80]
                                                    : static_cast<char16_t>(byte));
    return platform::Utf16ToUtf8(units);
}

// ReadName uses this to decide whether a plain name needs re-reading through the profile
// functions.
bool IsAscii(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// A name of an item: the exact *Utf8 form when there is one; else the plain key, which in an
/// ANSI file of an earlier version holds the name in the system's code page, read through the
/// profile functions that know it.
bool ReadName(const RollbackSection& section, std::string_view key,
              const RollbackDocument* document, std::string& name) {
    // The *Utf8 key exists only where SectionLines found the plain form lossy. If it cannot be
    // decoded, the whole item is refused rather than falling back to the plain key.
    if (const std::string* exact = section.Find(std::string(key) + "Utf8"))
        return PercentDecoded(*exact, name);
    const std::string* plain = section.Find(key);
    // A missing key yields an empty name with success. For pRegValueName that means the default
    // value; for pRegKeyName, LoadFromSection then refuses the item.
    if (plain == nullptr) {
        name.clear();
        return true;
    }
    // The re-read reads the file at document->path by section and key, so that file must be the
    // one this document was parsed from.
    if (document != nullptr && document->encoding == IniEncoding::kAnsi && !IsAscii(*plain) &&
        !document->path.empty()) {
        std::string converted;
        // The buffer size is twice the stored byte count plus two, so a 10-byte name allows 22.
        platform::GetPrivateProfileString(section.name, key, "", converted,
                                          static_cast<uint32_t>(plain->size() * 2 + 2),
                                          document->path);
        name = converted;
        return true;
    }
    name = *plain;
    return true;
}

std::string ItemSectionName(int32_t setIndex, int32_t index) {
    // Example: set 12, item 3 gives "item_12_3". SetNumberOfSection reads the set number back out
    // of such a name.
    return "item_" + std::to_string(setIndex) + "_" + std::to_string(index);
}

std::string DateText(const platform::SystemTime& time) {
    char text[32];
    // Produces the form day.month.year hour:minute, zero-padded to two digits (four for the year).
    std::snprintf(text, sizeof text, "%02u.%02u.%04u %02u:%02u", unsigned{time.day},
                  unsigned{time.month}, unsigned{time.year}, unsigned{time.hour},
                  unsigned{time.minute});
    return text;
}

bool IsPowerOfTwo(int32_t count) noexcept {
    // Example: 8 & 7 is 0, so 8 is a power of two, while 12 & 11 is 8, so 12 is not. Zero and
    // negative counts give false.
    return count > 0 && (count & (count - 1)) == 0;
}

/// The set number of a header key ("id_12" -> 12); false for anything else.
bool SetNumberOfKey(std::string_view key, std::string_view prefix, int32_t& number) noexcept {
    // The key's prefix part is lowered before comparison, so the prefix must be passed in lower
    // case. Equal or shorter keys, such as a bare "id_", fail.
    if (key.size() <= prefix.size() || AsciiLower(key.substr(0, prefix.size())) != prefix)
        return false;
    // Set number 0 and non-canonical numbers such as "id_012" are refused.
    return ParseCanonical(key.substr(prefix.size()), number) && number > 0;
}

/// The set number of an item section name ("item_12_3" -> 12).
bool SetNumberOfSection(std::string_view name, int32_t& number) noexcept {
    // The search starts at index 5, just past "item_". For "item_12_3" it finds index 7, and
    // "item_12" yields 12. "item_12" with no second separator fails.
    const size_t separator = name.find('_', 5);
    if (separator == std::string_view::npos)
        return false;
    return SetNumberOfKey(name.substr(0, separator), "item_", number);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// classRegValue

bool classRegValue::Load(uint32_t registry_section, std::string_view key_name,
                         std::string_view subkey_name, RegistryView view) noexcept {
    // Every field is reset and the identity filled in first, so a failed load still leaves a
    // snapshot that SectionLines can write as "none" or "absent".
    try {
        root_ = registry_section;
        keyName_ = std::string(key_name);
        valueName_ = std::string(subkey_name);
        view_ = ItemView(view);
        valueType_ = 0;
        hasValue_ = false;
        keyAbsent_ = false;
        data_.clear();

        platform::RegKey key;
        const platform::Win32Error opened =
            platform::RegOpenKey(root_, keyName_, platform::kKeyRead | ViewFlag(view_), key);
        // Only file-not-found marks the key absent. Any other open failure leaves keyAbsent_
        // false, so the item is written as "none" and a restore creates the key.
        if (opened != platform::kSuccess) {
            // A key that is not there is not created by a restore either.
            keyAbsent_ = opened == platform::kErrorFileNotFound;
            return false;
        }
        // The value may grow between the two reads; read until the buffer holds all of it.
        for (int attempt = 0; attempt < 8; ++attempt) {
            uint32_t type = 0;
            uint32_t size = 0;
            // The first call passes no buffer and asks only for type and size. A missing value
            // fails here, leaving a "none" snapshot.
            if (platform::RegQueryValueRaw(key, valueName_, &type, nullptr, &size) !=
                platform::kSuccess)
                return false;
            std::vector<uint8_t> data(size);
            const platform::Win32Error read =
                platform::RegQueryValueRaw(key, valueName_, &type, data.data(), &size);
            if (read == platform::kErrorMoreData)
                continue;
            if (read != platform::kSuccess)
                return false;
            // The second call reports the bytes it really wrote, which may be fewer than the size
            // first reported.
            data.resize(size);
            valueType_ = type;
            data_ = std::move(data);
            hasValue_ = true;
            return true;
        }
        return false;
    } catch (const std::bad_alloc&) {
        LogError("classRegValue.Load", OwnFailure(kFailureOutOfMemory));
        hasValue_ = false;
        valueType_ = 0;
        data_.clear();
        return false;
    }
}

std::string classRegValue::SectionLines() const {
    std::string lines;
    // Lines end in CRLF. The key order matters: pRegView must come last, because LoadFromSection
    // uses it to tell a complete item from one cut short.
    const auto line = [&lines](std::string_view key, std::string_view value) {
        lines.append(key).append("=").append(value).append("\r\n");
    };
    const auto name = [&](std::string_view key, const std::string& text) {
        // The readable form is always written. The exact percent-encoded form is added only when
        // the plain line would not read back unchanged.
        line(key, PlainName(text));
        if (!SurvivesIniLine(text))
            line(std::string(key) + "Utf8", PercentEncoded(text));
    };
    // A snapshot with no value and no absent key is written as "none", with type 0 and empty data.
    line("pRegValueEncoding", hasValue_    ? kEncodingBytes
                              : keyAbsent_ ? kEncodingAbsent
                                           : kEncodingNone);
    line("pRegRootKey", RootKeyName(root_));
    name("pRegKeyName", keyName_);
    name("pRegValueName", valueName_);
    line("pRegValueType", std::to_string(valueType_));
    line("pRegValue", HexOf(data_));
    line("pRegView", ViewText(view_));
    return lines;
}

bool classRegValue::LoadFromSection(const RollbackSection& section,
                                    const RollbackDocument* document) noexcept {
    try {
        *this = classRegValue{};
        if (!ReadName(section, "pRegKeyName", document, keyName_) ||
            !ReadName(section, "pRegValueName", document, valueName_))
            return false;
        const std::string* root = section.Find("pRegRootKey");
        root_ = root == nullptr ? 0 : RootOfName(*root);
        // An unknown root name or an empty key name makes the item unusable.
        if (root_ == 0 || keyName_.empty())
            return false;
        // Items without a view key leave the view as the reset object has it.
        if (const std::string* view = section.Find("pRegView")) {
            if (*view == "64")
                view_ = RegistryView::k64Bit;
            else if (*view == "32")
                view_ = RegistryView::kDefault;
            else
                return false;
        }
        const std::string* typeText = section.Find("pRegValueType");
        // A missing data key is damage, not an empty value.
        const std::string* value = section.Find("pRegValue");
        const std::string hex = value ? *value : std::string();

        if (const std::string* encoding = section.Find("pRegValueEncoding")) {
            // Written by this version: the view key comes last, so an item cut short by a
            // crash has none.
            if (!section.EndsWithKey("pRegView") || typeText == nullptr || value == nullptr ||
                !ParseCanonical(*typeText, valueType_) || !BytesOfHex(hex, data_))
                return false;
            if (*encoding == kEncodingBytes) {
                hasValue_ = true;
                return true;
            }
            keyAbsent_ = *encoding == kEncodingAbsent;
            // "none" and "absent" must carry type 0 and no data. Any other encoding text is
            // refused.
            return (keyAbsent_ || *encoding == kEncodingNone) && valueType_ == 0 && data_.empty();
        }

        // An item of an earlier version: string data in the ANSI code page, a DWORD as eight
        // digits with the most significant first, types it could not keep without data.
        int32_t type = 0;
        // A type that cannot be parsed falls back to 0, which reaches the default branch.
        if (typeText != nullptr && !ParseWholeNumber(*typeText, type))
            type = 0;
        valueType_ = static_cast<uint32_t>(type);
        switch (valueType_) {
        case platform::kRegSz:
        case platform::kRegExpandSz:
        case platform::kRegMultiSz: {
            std::vector<uint8_t> ansi;
            if (value == nullptr || !BytesOfHex(hex, ansi))
                return false;
            // As the registry stores it: UTF-16LE, every NUL kept where it was.
            const std::u16string units = platform::Utf8ToUtf16(Utf8OfAnsi(ansi));
            data_.reserve(units.size() * 2);
            for (const char16_t unit : units) {
                data_.push_back(static_cast<uint8_t>(unit & 0xFF));
                data_.push_back(static_cast<uint8_t>(unit >> 8));
            }
            hasValue_ = true;
            return true;
        }
        case platform::kRegBinary:
            hasValue_ = value != nullptr && BytesOfHex(hex, data_);
            return hasValue_;
        case platform::kRegDword: {
            std::vector<uint8_t> bigEndian;
            // Exactly eight digits are required. Example: "0000012C" gives 00 00 01 2C, which is
            // reversed into 2C 01 00 00 as the registry stores it.
            if (value == nullptr || hex.size() != 8 || !BytesOfHex(hex, bigEndian))
                return false;
            data_.assign(bigEndian.rbegin(), bigEndian.rend());
            hasValue_ = true;
            return true;
        }
        default:
            // No data was kept: the item re-creates its key. Data of a type that version
            // never wrote is not trusted.
            valueType_ = 0;
            // An item is accepted when it has no data, or when its type text was 0 or unparsable,
            // in which case the data is dropped. hasValue_ stays false, so a restore only creates
            // the key.
            return hex.empty() || type == 0;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool classRegValue::WriteToRegistry() const noexcept {
    // The key was missing when the snapshot was taken, so leaving it missing counts as restored.
    if (keyAbsent_)
        return true;
    try {
        platform::RegKey key;
        // Opens the key or creates it in the item's view, with full access so a value can be set.
        if (platform::RegCreateKey(root_, keyName_, platform::kKeyAllAccess | ViewFlag(view_),
                                   key) != platform::kSuccess)
            return false;
        // A "none" snapshot re-creates only the key.
        if (!hasValue_)
            return true;
        return platform::RegSetValueRaw(key, valueName_, valueType_, data_.data(),
                                        static_cast<uint32_t>(data_.size())) == platform::kSuccess;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

uint32_t classRegValue::value_dword() const noexcept {
    // Any type other than DWORD gives 0.
    if (valueType_ != platform::kRegDword)
        return 0;
    uint32_t value = 0;
    if (!data_.empty())
        value = data_[0];
    if (data_.size() > 1)
        value += 256u * data_[1];
    return value;
}

// ---------------------------------------------------------------------------------------------
// classOneRollback

void classOneRollback::Init(int32_t setIndex, int32_t index, int32_t rollback_type,
                            uint32_t reg_root_key, std::string_view reg_key,
                            std::string_view reg_valuename, RegistryView view) noexcept {
    setIndex_ = setIndex;
    index_ = index;
    rollbackType_ = rollback_type;
    // The load result is ignored because a failed load still yields a writable "none" or "absent"
    // snapshot.
    if (rollback_type == kRegistryValue)
        (void)value_.Load(reg_root_key, reg_key, reg_valuename, view);
}

std::string classOneRollback::SectionText() const {
    // The header and type line come before the value lines, so pRegView stays the section's last
    // key.
    return "[" + ItemSectionName(setIndex_, index_) + "]\r\ntype=" + std::to_string(rollbackType_) +
           "\r\n" + value_.SectionLines();
}

bool classOneRollback::LoadFromFile(const RollbackDocument& document, int32_t setIndex,
                                    int32_t index) noexcept {
    try {
        setIndex_ = setIndex;
        index_ = index;
        rollbackType_ = 0;
        // A missing section fails the item; classSetOfRollbacks::Load only asks for sections it
        // has found.
        const RollbackSection* section = document.Find(ItemSectionName(setIndex, index));
        if (section == nullptr)
            return false;
        const std::string* type = section->Find("type");
        if (type == nullptr || !ParseWholeNumber(*type, rollbackType_))
            rollbackType_ = 0;
        // Only registry-value items are accepted.
        return rollbackType_ == kRegistryValue && value_.LoadFromSection(*section, &document);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool classOneRollback::Restore() const noexcept {
    return value_.WriteToRegistry();
}

// ---------------------------------------------------------------------------------------------
// classSetOfRollbacks

void classSetOfRollbacks::InitNew(int32_t index) noexcept {
    index_ = index;
    try {
        // The set is stamped with the local time of its creation. On allocation failure the date
        // is left empty.
        date_ = DateText(platform::LocalTime());
    } catch (const std::bad_alloc&) {
        date_.clear();
    }
    count_ = 0;
    restored_ = false;
    // A new set has nothing on disk yet, so its (empty) item list counts as loaded.
    itemsLoaded_ = true;
    items_.clear();
}

bool classSetOfRollbacks::Load(const RollbackDocument& document, int32_t index,
                               bool fLoadItems) noexcept {
    try {
        restored_ = false;
        const RollbackSection* sets = document.Find(kSetsSection);
        const std::string number = std::to_string(index);
        const std::string* id = sets ? sets->Find("id_" + number) : nullptr;
        // A set exists only when its id key is present and not empty.
        if (id == nullptr || id->empty())
            return false;
        index_ = index;
        const std::string* date = sets->Find("date_" + number);
        date_ = date ? *date : std::string();
        const std::string* count = sets->Find("count_" + number);
        // The header count is provisional. When items are loaded it is replaced by the number of
        // usable items.
        if (count == nullptr || !ParseWholeNumber(*count, count_))
            count_ = 0;
        const std::string* restored = sets->Find("restored_" + number);
        // Only the exact text "1" counts as restored.
        restored_ = restored != nullptr && *restored == "1";
        // The header-only mode is used by LoadHeaders. Items stay unread until RestoreSet needs
        // them.
        if (!fLoadItems)
            return true;

        // Items run from 1 without gaps; an item that is there but cannot be used is left out
        // and logged, and the items behind it still count.
        items_.clear();
        for (int32_t k = 1; k < std::numeric_limits<int32_t>::max(); ++k) {
            const std::string name = ItemSectionName(index, k);
            // The scan stops at the first missing section number, so items after a gap are not
            // read.
            if (document.Find(name) == nullptr)
                break;
            classOneRollback item;
            if (item.LoadFromFile(document, index, k))
                items_.push_back(std::move(item));
            else
                LogWarning("rollback item cannot be read, left out: " + name);
        }
        count_ = static_cast<int32_t>(items_.size());
        itemsLoaded_ = true;
        return true;
    } catch (const std::bad_alloc&) {
        LogError("classSetOfRollbacks.Load", OwnFailure(kFailureOutOfMemory));
        return false;
    }
}

bool classSetOfRollbacks::IsThisMyKey(std::string_view strlistitemKey) const noexcept {
    try {
        // A set's key is its number in decimal, for example "12".
        return strlistitemKey == std::to_string(index_);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::string classSetOfRollbacks::HeaderLines() const {
    const std::string n = std::to_string(index_);
    // Example for set 3 with five items: "id_3=yes", the date line, "count_3=5" and
    // "restored_3=0", each ending in CRLF.
    return "id_" + n + "=yes\r\ndate_" + n + "=" + date_ + "\r\ncount_" + n + "=" +
           std::to_string(count_) + "\r\nrestored_" + n + "=" + (restored_ ? "1" : "0") + "\r\n";
}

// ---------------------------------------------------------------------------------------------
// classRoollback

classRoollback::classRoollback() noexcept {
    Reload();
}

classRoollback::~classRoollback() = default;

void classRoollback::Reload() noexcept {
    // Clears all state before reading. The encoding stays ANSI unless the file says otherwise.
    sets_.clear();
    newSet_ = nullptr;
    highestSetNumber_ = 0;
    encoding_ = IniEncoding::kAnsi;
    try {
        fileName_ = PersistentFile("rollback.ini");
    } catch (const std::bad_alloc&) {
        fileName_.clear();
    }
    (void)LoadHeaders();
}

bool classRoollback::LoadHeaders() noexcept {
    if (fileName_.empty())
        return false;
    try {
        // Called before the file is parsed.
        RecoverFile(fileName_);
        RollbackDocument document;
        if (!RollbackDocument::ReadFile(fileName_, document)) {
            LogWarning("rollback file cannot be read: " + fileName_);
            return false;
        }
        encoding_ = document.encoding;

        // Every set with a header counts, also behind a gap in the numbers, and a new set is
        // numbered above every number in use, so it never meets items left by another one.
        std::set<int32_t> numbers;
        if (const RollbackSection* sets = document.Find(kSetsSection))
            for (const RollbackSection::Entry& entry : sets->entries) {
                int32_t number = 0;
                // Only sets whose id key has a value are loaded.
                if (SetNumberOfKey(entry.key, "id_", number) && !entry.value.empty())
                    numbers.insert(number);
                if (SetNumberOfKey(entry.key, "id_", number) ||
                    SetNumberOfKey(entry.key, "count_", number))
                    highestSetNumber_ = std::max(highestSetNumber_, number);
            }
        for (const RollbackSection& section : document.sections) {
            int32_t number = 0;
            if (SetNumberOfSection(section.name, number))
                highestSetNumber_ = std::max(highestSetNumber_, number);
        }
        for (const int32_t number : numbers) {
            auto set = std::make_unique<classSetOfRollbacks>();
            // Loads the header only. Items are read later by RestoreSet.
            if (set->Load(document, number, false))
                sets_.push_back(std::move(set));
        }
        return true;
    } catch (const std::bad_alloc&) {
        LogError("classRoollback.LoadHeaders", OwnFailure(kFailureOutOfMemory));
        return false;
    }
}

bool classRoollback::SaveAllSets() noexcept {
    try {
        RollbackDocument document;
        // Re-reads the file from disk so that item sections appended since the last save stay in
        // place. If the file cannot be read, nothing is written.
        if (!RollbackDocument::ReadFile(fileName_, document))
            return false;
        RollbackSection* found = document.Find(kSetsSection);
        if (found == nullptr) {
            RollbackSection fresh;
            fresh.name = std::string(kSetsSection);
            fresh.header = "[" + fresh.name + "]";
            // A missing sets section is created at the front of the file.
            document.sections.insert(document.sections.begin(), std::move(fresh));
            found = &document.sections.front();
        }
        RollbackSection& sets = *found;
        // Lines of the sets the store knows are written anew; anything else stays.
        std::set<int32_t> known;
        for (const auto& set : sets_)
            known.insert(set->Index());
        std::vector<std::string> kept;
        for (const std::string& line : sets.lines) {
            const size_t equals = line.find('=');
            const std::string_view key =
                TrimBlanks(std::string_view(line).substr(0, std::min(equals, line.size())));
            int32_t number = 0;
            // Only the four header keys of sets held in memory are replaced. Lines of other sets
            // and unrelated lines are kept as they are.
            const bool managed =
                equals != std::string::npos &&
                (SetNumberOfKey(key, "id_", number) || SetNumberOfKey(key, "date_", number) ||
                 SetNumberOfKey(key, "count_", number) ||
                 SetNumberOfKey(key, "restored_", number)) &&
                known.contains(number);
            if (!managed)
                kept.push_back(line);
        }
        for (const auto& set : sets_) {
            const std::string lines = set->HeaderLines();
            size_t start = 0;
            while (start < lines.size()) {
                // Every header line ends in CRLF, so the split consumes all lines exactly.
                const size_t end = lines.find("\r\n", start);
                kept.push_back(lines.substr(start, end - start));
                start = end + 2;
            }
        }
        sets.lines = std::move(kept);
        encoding_ = document.encoding;
        // The whole file is rewritten with the updated sets section.
        return ReplaceFile(fileName_, document.Serialize());
    } catch (const std::bad_alloc&) {
        LogError("classRoollback.SaveAllSets", OwnFailure(kFailureOutOfMemory));
        return false;
    }
}

bool classRoollback::AppendText(const std::string& text) noexcept {
    try {
        // Encoded in the encoding read from the file, so appended sections match the rest of it.
        return AppendToFile(fileName_, EncodeForFile(text, encoding_));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool classRoollback::NewSet() noexcept {
    try {
        if (fileName_.empty())
            return false;
        // Takes the highest number among the sets in memory and the numbers seen on disk, so no
        // earlier item section is reused.
        int32_t highest = highestSetNumber_;
        for (const auto& set : sets_)
            highest = std::max(highest, set->Index());
        // Stops before the number would overflow.
        if (highest == std::numeric_limits<int32_t>::max())
            return false;
        auto set = std::make_unique<classSetOfRollbacks>();
        set->InitNew(highest + 1);
        sets_.push_back(std::move(set));
        // The header is saved before any snapshot is taken. If saving fails, the set is removed
        // from memory again and no set is current.
        if (!SaveAllSets()) {
            sets_.pop_back();
            newSet_ = nullptr;
            LogWarning("rollback file cannot be written: " + fileName_);
            return false;
        }
        newSet_ = sets_.back().get();
        highestSetNumber_ = newSet_->Index();
        return true;
    } catch (const std::bad_alloc&) {
        LogError("classRoollback.NewSet", OwnFailure(kFailureOutOfMemory));
        return false;
    }
}

bool classRoollback::AddItemRegistryValue(uint32_t root_key, std::string_view keyname,
                                          std::string_view valuename, RegistryView view) noexcept {
    // NewSet must have succeeded first. An unknown root or an empty key name is refused.
    if (newSet_ == nullptr || RootKeyName(root_key).empty() || keyname.empty())
        return false;
    try {
        classOneRollback item;
        // Items are numbered from one per set. For example, the fifth snapshot becomes item_N_5.
        item.Init(newSet_->Index(), newSet_->Count() + 1, classOneRollback::kRegistryValue,
                  root_key, keyname, valuename, view);
        // The item is counted only after its section is on disk.
        if (!AppendText(item.SectionText())) {
            LogWarning("rollback file cannot be written: " + fileName_);
            return false;
        }
        newSet_->items_.push_back(std::move(item));
        newSet_->count_ = static_cast<int32_t>(newSet_->items_.size());
        // The header is a whole-file rewrite: done at doubling counts keeps a long run linear.
        if (IsPowerOfTwo(newSet_->count_))
            (void)SaveAllSets();
        return true;
    } catch (const std::bad_alloc&) {
        LogError("classRoollback.AddItemRegistryValue", OwnFailure(kFailureOutOfMemory));
        return false;
    }
}

void classRoollback::FinishSet() noexcept {
    // Saves the header with the exact count. With no current set there is nothing to save.
    if (newSet_ != nullptr)
        (void)SaveAllSets();
}

bool classRoollback::RestoreSet(std::string_view strlistitemKey) noexcept {
    try {
        bool matched = false;
        // The file is read at most once per call, and only when a matching set still lacks its
        // items.
        std::unique_ptr<RollbackDocument> document;
        for (const auto& set : sets_) {
            if (!set->IsThisMyKey(strlistitemKey))
                continue;
            matched = true;
            if (!set->ItemsLoaded()) {
                if (document == nullptr) {
                    document = std::make_unique<RollbackDocument>();
                    if (!RollbackDocument::ReadFile(fileName_, *document)) {
                        LogWarning("rollback file cannot be read: " + fileName_);
                        return false;
                    }
                }
                // A set that cannot be loaded is skipped and not marked restored.
                if (!set->Load(*document, set->Index(), true))
                    continue;
            }
            // Items are restored in snapshot order. A failed item is logged, and the set is still
            // marked restored.
            for (const classOneRollback& item : set->Items())
                if (!item.Restore())
                    LogWarning("rollback item not restored: " +
                               ItemSectionName(item.SetIndex(), item.Index()));
            set->restored_ = true;
        }
        // Stores the restored flags of every matched set.
        if (matched)
            (void)SaveAllSets();
        return matched;
    } catch (const std::bad_alloc&) {
        LogError("classRoollback.RestoreSet", OwnFailure(kFailureOutOfMemory));
        return false;
    }
}

classRoollback& Roollback() noexcept {
    // Built on first use; its constructor loads the headers from the rollback file.
    static classRoollback store;
    return store;
}

} // namespace lmx
