// myString: the block, its growth, the edits with their undo record, and the searches.
#include "gui/textbuf/my_string.h"

#include "platform/system.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace lmx {
namespace {

/// The first block size and the step of growth, before rounding to whole pages.
constexpr uint32_t kChunkBytes = 1048576;
/// The largest block: sizes and positions are 32-bit signed numbers.
constexpr uint64_t kMaxBlockBytes = 0x7FFFFFFF;
/// The number the creation failures carry (an invalid call, as the object raises it).
constexpr int64_t kCreationFailureNumber = 5;

uint64_t RoundUpToMultiple(uint64_t x, uint64_t m) {
    return (x + m - 1) / m * m;
}

/// Folds a UTF-16 unit for comparisons that ignore case: the simple upper case, from a table
/// made once so that searches over long texts stay fast.
struct FoldCase {
    char16_t operator()(char16_t c) const {
        static const std::array<char16_t, 65536> table = [] {
            std::array<char16_t, 65536> upper{};
            for (uint32_t unit = 0; unit < upper.size(); ++unit)
                upper[unit] = platform::UpperCaseUnit(static_cast<char16_t>(unit));
            return upper;
        }();
        return table[c];
    }
};

struct KeepCase {
    char16_t operator()(char16_t c) const { return c; }
};

/// Where the pair of units (a, b) falls in the shift table of SearchUnits.
inline size_t PairSlot(char16_t a, char16_t b) {
    return (static_cast<size_t>(a) * 31 + b) & 0xFFF;
}

/// The first position of needle in text[from, end), or npos. Horspool's search over pairs of
/// units: the last two units of the window decide how far it moves. Names in an index share
/// their last characters (".dll" and the delimiter), so a single unit would rarely allow a long
/// step; a pair that does not occur in the needle moves the window by its length less one.
template <typename Fold>
size_t SearchUnits(const char16_t* text, size_t from, size_t end, std::u16string_view needle,
                   Fold fold) {
    const size_t m = needle.size();
    if (end < from || end - from < m)
        return std::u16string_view::npos;
    std::u16string folded(needle);
    for (char16_t& c : folded)
        c = fold(c);
    if (m == 1) {
        for (size_t i = from; i < end; ++i) {
            if (fold(text[i]) == folded[0])
                return i;
        }
        return std::u16string_view::npos;
    }
    // shift[pair] = how far the window may move when it ends with that pair: the distance
    // from the pair's last place in the needle (short of the end) to the end, else m - 1.
    // Pairs that share a slot take the smaller distance, which is always safe.
    std::array<size_t, 4096> shift;
    shift.fill(m - 1);
    for (size_t j = 1; j + 1 < m; ++j)
        shift[PairSlot(folded[j - 1], folded[j])] = m - 1 - j;
    const char16_t last = folded[m - 1];
    const char16_t beforeLast = folded[m - 2];
    for (size_t i = from; i + m <= end;) {
        const char16_t a = fold(text[i + m - 2]);
        const char16_t b = fold(text[i + m - 1]);
        if (b == last && a == beforeLast) {
            size_t j = 0;
            while (j + 2 < m && fold(text[i + j]) == folded[j])
                ++j;
            if (j + 2 >= m)
                return i;
        }
        i += shift[PairSlot(a, b)];
    }
    return std::u16string_view::npos;
}

} // namespace

myString::myString() noexcept {
    Create(platform::MemoryPageSize());
}

myString::myString(uint32_t pageSize) noexcept {
    Create(pageSize);
}

myString::myString(myString&& other) noexcept {
    *this = std::move(other);
}

myString& myString::operator=(myString&& other) noexcept {
    if (this == &other)
        return *this;
    heap_ = std::move(other.heap_);
    text_ = std::exchange(other.text_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    byteLength_ = std::exchange(other.byteLength_, 0);
    chunkSize_ = other.chunkSize_;
    useOrdinalCompare_ = other.useOrdinalCompare_;
    undoKind_ = std::exchange(other.undoKind_, UndoKind::None);
    undoPos_ = other.undoPos_;
    undoLength_ = other.undoLength_;
    undoOldLength_ = other.undoOldLength_;
    undoText_ = std::move(other.undoText_);
    undoing_ = false;
    mayHoldNul_ = other.mayHoldNul_;
    growFailed_ = other.growFailed_;
    reallocations_ = other.reallocations_;
    creationFailure_ = other.creationFailure_;
    return *this;
}

void myString::Create(uint32_t pageSize) noexcept {
    if (pageSize == 0) {
        creationFailure_ = {kCreationFailureNumber, "Cannot obtain page size"};
        return;
    }
    // Ordinal comparisons exist from Windows Vista (6.0) on. Before it, the system compared
    // with lstrcmpW, which can call different texts equal; this program's equality of names is
    // ordinal on every system.
    platform::OsVersion version;
    if (platform::GetOsVersion(version) == platform::kSuccess)
        useOrdinalCompare_ = version.major * 10 + version.minor >= 60;
    chunkSize_ = static_cast<uint32_t>(RoundUpToMultiple(kChunkBytes, pageSize));
    if (heap_.Create(chunkSize_) != platform::kSuccess) {
        creationFailure_ = {kCreationFailureNumber, "Cannot create new heap"};
        return;
    }
    text_ = static_cast<char16_t*>(heap_.Allocate(chunkSize_));
    if (text_ == nullptr) {
        creationFailure_ = OwnFailure(kFailureOutOfMemory);
        heap_.Destroy();
        return;
    }
    capacity_ = chunkSize_;
    text_[0] = u'\0';
}

uint64_t myString::GrownCapacity(uint64_t capacity, uint64_t newTextBytes, uint32_t chunkSize) {
    // 1.6 x capacity + bytes, rounded to the nearest whole number, in exact integers: the
    // fraction is a multiple of 0.2, so it is never a half.
    const uint64_t fifths = 8 * capacity + 5 * newTextBytes;
    const uint64_t rounded = fifths / 5 + (fifths % 5 >= 3 ? 1 : 0);
    return RoundUpToMultiple(rounded, chunkSize);
}

bool myString::EnsureCapacity(uint64_t bytesNeeded, uint64_t newTextBytes) {
    if (text_ == nullptr)
        return false;
    if (bytesNeeded <= capacity_)
        return true;
    uint64_t size = std::max(GrownCapacity(capacity_, newTextBytes, chunkSize_),
                             RoundUpToMultiple(bytesNeeded, chunkSize_));
    // Near the limit the block takes what is left rather than refusing a text that fits.
    size = std::min(size, kMaxBlockBytes / chunkSize_ * chunkSize_);
    void* moved = size >= bytesNeeded ? heap_.Reallocate(text_, size) : nullptr;
    if (moved == nullptr) {
        // The old block is still whole; the write is refused and the loss is made known.
        growFailed_ = true;
        return false;
    }
    text_ = static_cast<char16_t*>(moved);
    capacity_ = static_cast<uint32_t>(size);
    ++reallocations_;
    return true;
}

std::u16string_view myString::Wide(std::string_view utf8) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        scratch_.resize(utf8.size());
        std::transform(utf8.begin(), utf8.end(), scratch_.begin(),
                       [](char c) { return static_cast<char16_t>(c); });
    } else {
        scratch_ = platform::Utf8ToUtf16(utf8);
    }
    return scratch_;
}

std::u16string_view myString::Detached(std::u16string_view str) {
    // Compared as addresses: a text from elsewhere is no part of the block.
    const auto begin = reinterpret_cast<uintptr_t>(str.data());
    const auto block = reinterpret_cast<uintptr_t>(text_);
    if (text_ != nullptr && begin >= block && begin < block + capacity_) {
        scratch_.assign(str);
        return scratch_;
    }
    return str;
}

void myString::NoteNul(std::u16string_view str) {
    if (!mayHoldNul_ && str.find(u'\0') != std::u16string_view::npos)
        mayHoldNul_ = true;
}

void myString::Truncate(uint32_t characters) {
    if (characters * 2ull >= byteLength_)
        return;
    byteLength_ = characters * 2;
    text_[characters] = u'\0';
}

void myString::Append(std::string_view str) {
    Append(Wide(str));
}

void myString::Append(std::u16string_view str) {
    if (str.empty() || text_ == nullptr)
        return;
    str = Detached(str);
    const uint64_t bytes = str.size() * 2ull;
    if (!EnsureCapacity(byteLength_ + bytes + 2, bytes))
        return;
    const uint32_t length = byteLength_ / 2;
    std::memcpy(text_ + length, str.data(), bytes);
    text_[length + str.size()] = u'\0';
    if (!undoing_) {
        undoKind_ = UndoKind::Append;
        undoPos_ = static_cast<int32_t>(length);
    }
    byteLength_ += static_cast<uint32_t>(bytes);
    NoteNul(str);
}

void myString::AppendLine(std::string_view str) {
    AppendLine(Wide(str));
}

void myString::AppendLine(std::u16string_view str) {
    if (text_ == nullptr)
        return;
    str = Detached(str);
    const uint64_t bytes = str.size() * 2ull;
    if (!EnsureCapacity(byteLength_ + bytes + 6, bytes))
        return;
    const uint32_t length = byteLength_ / 2;
    if (!str.empty())
        std::memcpy(text_ + length, str.data(), bytes);
    if (!undoing_) {
        undoKind_ = UndoKind::Append;
        undoPos_ = static_cast<int32_t>(length);
    }
    char16_t* end = text_ + length + str.size();
    end[0] = u'\r';
    end[1] = u'\n';
    end[2] = u'\0';
    byteLength_ += static_cast<uint32_t>(bytes + 4);
    NoteNul(str);
}

void myString::Insert(int32_t pos, std::string_view str) {
    Insert(pos, Wide(str));
}

void myString::Insert(int32_t pos, std::u16string_view str) {
    if (str.empty() || text_ == nullptr || pos < 1 || pos - 1 > Length())
        return;
    str = Detached(str);
    const uint64_t bytes = str.size() * 2ull;
    if (!EnsureCapacity(byteLength_ + bytes + 2, bytes))
        return;
    const size_t at = static_cast<size_t>(pos - 1);
    const size_t length = byteLength_ / 2;
    // The rest of the text moves up together with its NUL.
    std::memmove(text_ + at + str.size(), text_ + at, (length - at + 1) * 2);
    std::memcpy(text_ + at, str.data(), bytes);
    byteLength_ += static_cast<uint32_t>(bytes);
    if (!undoing_) {
        undoKind_ = UndoKind::Insert;
        undoPos_ = pos - 1;
        undoLength_ = static_cast<int32_t>(str.size());
    }
    NoteNul(str);
}

void myString::Remove(int32_t pos, int32_t Length) {
    if (text_ == nullptr || Length < 1 || pos < 1 || pos - 1 > this->Length())
        return;
    const size_t at = static_cast<size_t>(pos - 1);
    const size_t length = byteLength_ / 2;
    const size_t count = std::min(static_cast<size_t>(Length), length - at);
    if (count == 0)
        return;
    if (!undoing_) {
        undoText_.assign(text_ + at, count);
        undoKind_ = UndoKind::Remove;
        undoPos_ = pos - 1;
    }
    std::memmove(text_ + at, text_ + at + count, (length - at - count) * 2);
    byteLength_ -= static_cast<uint32_t>(count * 2);
    text_[byteLength_ / 2] = u'\0';
}

void myString::Overwrite(int32_t pos, std::string_view str) {
    Overwrite(pos, Wide(str));
}

void myString::Overwrite(int32_t pos, std::u16string_view str) {
    if (str.empty() || text_ == nullptr || pos < 1 || pos - 1 > Length())
        return;
    str = Detached(str);
    const uint64_t bytes = str.size() * 2ull;
    const size_t at = static_cast<size_t>(pos - 1);
    if (!EnsureCapacity(at * 2 + bytes + 2, bytes))
        return;
    const size_t length = byteLength_ / 2;
    if (!undoing_) {
        // Only the characters that were there are kept, with the old length, so that the undo
        // also takes back a lengthening.
        undoText_.assign(text_ + at, std::min(str.size(), length - at));
        undoOldLength_ = static_cast<int32_t>(length);
        undoKind_ = UndoKind::Overwrite;
        undoPos_ = pos - 1;
    }
    std::memcpy(text_ + at, str.data(), bytes);
    if (at + str.size() > length) {
        byteLength_ = static_cast<uint32_t>((at + str.size()) * 2);
        text_[at + str.size()] = u'\0';
    }
    NoteNul(str);
}

void myString::Clear() {
    undoKind_ = UndoKind::None;
    undoText_.clear();
    growFailed_ = false;
    if (text_ == nullptr || byteLength_ == 0)
        return;
    byteLength_ = 0;
    mayHoldNul_ = false;
    if (capacity_ != chunkSize_) {
        // Giving memory back cannot fail in a way that matters: the larger block still serves.
        if (void* moved = heap_.Reallocate(text_, chunkSize_); moved != nullptr) {
            text_ = static_cast<char16_t*>(moved);
            capacity_ = chunkSize_;
            ++reallocations_;
        }
    }
    text_[0] = u'\0';
}

void myString::StringData(std::string_view val) {
    Clear();
    Append(val);
}

void myString::StringData(std::u16string_view val) {
    // The text may lie in the block that Clear empties.
    const std::u16string copy(val);
    Clear();
    Append(std::u16string_view(copy));
}

std::string myString::Narrow(size_t start, size_t count) const {
    if (count == 0)
        return {};
    return platform::Utf16ToUtf8(std::u16string_view(text_ + start, count));
}

std::string myString::ToString() const {
    return Narrow(0, byteLength_ / 2);
}

std::u16string myString::ToStringW() const {
    if (byteLength_ == 0)
        return {};
    return std::u16string(text_, byteLength_ / 2);
}

std::string myString::ToStringLeft(int32_t Length) const {
    if (Length < 1)
        return {};
    return Narrow(0, std::min<size_t>(static_cast<size_t>(Length), byteLength_ / 2));
}

std::string myString::ToStringRight(int32_t Length) const {
    if (Length < 1)
        return {};
    const size_t length = byteLength_ / 2;
    const size_t count = std::min<size_t>(static_cast<size_t>(Length), length);
    return Narrow(length - count, count);
}

std::string myString::ToStringMid(int32_t StartPos, int32_t Length) const {
    if (StartPos < 1 || Length < 1 || StartPos > this->Length())
        return {};
    const size_t at = static_cast<size_t>(StartPos - 1);
    return Narrow(at, std::min<size_t>(static_cast<size_t>(Length), byteLength_ / 2 - at));
}

int32_t myString::SearchText(size_t from, std::u16string_view needle, bool ignoreCase) const {
    const size_t length = byteLength_ / 2;
    if (from > length)
        return 0;
    size_t end = length;
    if (mayHoldNul_) {
        // The search stops at the first NUL, as a search over a NUL-terminated text does.
        const std::u16string_view rest(text_ + from, length - from);
        if (const size_t nul = rest.find(u'\0'); nul != std::u16string_view::npos)
            end = from + nul;
    }
    // The searched-for text, too, ends at its first NUL.
    needle = needle.substr(0, needle.find(u'\0'));
    if (needle.empty())
        return static_cast<int32_t>(from + 1);
    const size_t found = ignoreCase ? SearchUnits(text_, from, end, needle, FoldCase{})
                                    : SearchUnits(text_, from, end, needle, KeepCase{});
    return found == std::u16string_view::npos ? 0 : static_cast<int32_t>(found + 1);
}

bool myString::CompareRaw(size_t at, std::u16string_view other, bool ignoreCase) const {
    if (at + other.size() > byteLength_ / 2)
        return false;
    const char16_t* text = text_ + at;
    if (!ignoreCase)
        return std::equal(other.begin(), other.end(), text);
    const FoldCase fold;
    for (size_t i = 0; i < other.size(); ++i) {
        if (fold(text[i]) != fold(other[i]))
            return false;
    }
    return true;
}

int32_t myString::Find(int32_t StartPos, std::string_view StrSearch, std::string_view Delimiter,
                       int CompareMethod) const {
    const std::u16string search = platform::Utf8ToUtf16(StrSearch);
    const std::u16string delimiter = platform::Utf8ToUtf16(Delimiter);
    return Find(StartPos, std::u16string_view(search), std::u16string_view(delimiter),
                CompareMethod);
}

int32_t myString::Find(int32_t StartPos, std::u16string_view StrSearch,
                       std::u16string_view Delimiter, int CompareMethod) const {
    if (text_ == nullptr || StartPos < 1 || StartPos - 1 > Length())
        return 0;
    const size_t a = static_cast<size_t>(StartPos - 1);
    const size_t length = byteLength_ / 2;
    const bool ignoreCase = CompareMethod == kCompareText;
    const size_t s = StrSearch.size();
    const size_t d = Delimiter.size();
    if (s == 0 && d == 0)
        return 1;
    if (length == 0)
        return 0;
    if (d == 0)
        return SearchText(a, StrSearch, ignoreCase);

    if (s > 0) {
        // An item equal to StrSearch: the whole text, the first item, one between two
        // delimiters, or the last item.
        if (StartPos == 1 && length == s && CompareRaw(0, StrSearch, ignoreCase))
            return 1;
        if (StartPos == 1 && CompareRaw(0, StrSearch, ignoreCase) &&
            CompareRaw(s, Delimiter, ignoreCase))
            return 1;
        std::u16string framed;
        framed.reserve(2 * d + s);
        framed.append(Delimiter).append(StrSearch).append(Delimiter);
        if (const int32_t p = SearchText(a, framed, ignoreCase); p > 0)
            return p + static_cast<int32_t>(d);
        if (length >= a + d + s && CompareRaw(length - s - d, Delimiter, ignoreCase) &&
            CompareRaw(length - s, StrSearch, ignoreCase))
            return static_cast<int32_t>(length - s + 1);
        return 0;
    }

    // An empty item: a delimiter at the start, two in a row, or one at the end.
    if (StartPos == 1 && CompareRaw(0, Delimiter, ignoreCase))
        return 1;
    std::u16string twice;
    twice.reserve(2 * d);
    twice.append(Delimiter).append(Delimiter);
    if (const int32_t p = SearchText(a, twice, ignoreCase); p > 0)
        return p + static_cast<int32_t>(d);
    if (length >= a + d && CompareRaw(length - d, Delimiter, ignoreCase))
        return static_cast<int32_t>(length + 1);
    return 0;
}

bool myString::Undo() {
    if (undoKind_ == UndoKind::None || text_ == nullptr)
        return false;
    undoing_ = true;
    switch (undoKind_) {
    case UndoKind::Append:
        // The appended text goes away entirely, so that Length, ToString and the searches
        // agree about what the text is.
        Truncate(static_cast<uint32_t>(undoPos_));
        break;
    case UndoKind::Insert:
        Remove(undoPos_ + 1, undoLength_);
        break;
    case UndoKind::Overwrite:
        Overwrite(undoPos_ + 1, std::u16string_view(undoText_));
        Truncate(static_cast<uint32_t>(undoOldLength_));
        break;
    case UndoKind::Remove:
        Insert(undoPos_ + 1, std::u16string_view(undoText_));
        break;
    case UndoKind::None:
        break;
    }
    undoText_.clear();
    undoKind_ = UndoKind::None;
    undoing_ = false;
    return true;
}

bool myString::UndoIf(UndoKind kind) {
    return undoKind_ == kind && Undo();
}

bool myString::UndoAppend() {
    return UndoIf(UndoKind::Append);
}

bool myString::UndoInsert() {
    return UndoIf(UndoKind::Insert);
}

bool myString::UndoOverwrite() {
    return UndoIf(UndoKind::Overwrite);
}

bool myString::UndoRemove() {
    return UndoIf(UndoKind::Remove);
}

} // namespace lmx
