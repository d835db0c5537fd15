// myString: a text buffer for building long texts piece by piece (the side-by-side store
// index is built with it). The text is UTF-16 in one block of a private heap of its own; the
// block grows in large steps, the text is always NUL-terminated, and the last change can be
// undone once.
//
// Positions are 1-based and, like lengths, count UTF-16 units (a character outside the Basic
// Multilingual Plane takes two). Texts come in as UTF-8 (the program's own text) or as UTF-16;
// the reads answer UTF-8, and ToStringW the UTF-16 units as they are.
//
// Out-of-range positions and lengths make writes do nothing and reads answer an empty text or
// 0. One object must be used by one thread at a time.
#pragma once

#include "gui/core/failure.h"
#include "platform/heap.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lmx {

/// Comparison methods of Find.
inline constexpr int kCompareBinary = 0; ///< characters compared exactly
inline constexpr int kCompareText = 1;   ///< case ignored

/// The change that Undo can take back.
enum class UndoKind : int { None = 0, Append = 1, Insert = 2, Overwrite = 3, Remove = 4 };

class myString {
public:
    /// Takes the page size from the system.
    myString() noexcept;
    /// With a given page size (a page size of 0 fails the creation, as a system that cannot
    /// tell it does).
    explicit myString(uint32_t pageSize) noexcept;
    /// Moving hands the heap over; the moved-from object is left unusable (not Valid).
    myString(myString&& other) noexcept;
    myString& operator=(myString&& other) noexcept;
    myString(const myString&) = delete;
    myString& operator=(const myString&) = delete;

    /// False when the creation failed ("Cannot obtain page size", "Cannot create new heap");
    /// the object is then unusable: writes do nothing and reads answer empty.
    bool Valid() const noexcept { return text_ != nullptr; }
    /// Why the creation failed (number 0 when it did not).
    const Failure& CreationFailure() const noexcept { return creationFailure_; }
    /// True when a write was refused because the block could not grow: the text then lacks
    /// that piece. Cleared by Clear.
    bool GrowFailed() const noexcept { return growFailed_; }

    // Writing.
    void Append(std::string_view str);
    void Append(std::u16string_view str);
    /// Appends the text and CR LF (also for an empty text).
    void AppendLine(std::string_view str);
    void AppendLine(std::u16string_view str);
    /// Inserts before position pos; pos may be Length + 1 (at the end).
    void Insert(int32_t pos, std::string_view str);
    void Insert(int32_t pos, std::u16string_view str);
    /// Removes Length characters from pos on, cut at the end of the text.
    void Remove(int32_t pos, int32_t Length);
    /// Writes the text over the characters from pos on, lengthening the text where it reaches
    /// past the end; pos may be Length + 1.
    void Overwrite(int32_t pos, std::string_view str);
    void Overwrite(int32_t pos, std::u16string_view str);
    /// Empties the text and the undo record and gives the block back its first size.
    void Clear();
    /// Replaces the content: Clear, then Append(val).
    void StringData(std::string_view val);
    void StringData(std::u16string_view val);

    // Reading.
    int32_t Length() const noexcept { return static_cast<int32_t>(byteLength_ / 2); }
    std::string ToString() const;
    std::u16string ToStringW() const;
    std::string ToStringLeft(int32_t Length) const;
    std::string ToStringRight(int32_t Length) const;
    std::string ToStringMid(int32_t StartPos, int32_t Length) const;
    /// The text block; null when the text is empty.
    const char16_t* ToStringPtr() const noexcept { return byteLength_ == 0 ? nullptr : text_; }

    /// The 1-based position of StrSearch from StartPos on, 0 when not found. With a Delimiter
    /// the text is a list of items separated by it and the answer is the position of an item
    /// equal to StrSearch (an empty StrSearch finds an empty item). CompareMethod 1
    /// (kCompareText) ignores case; any other value compares exactly.
    int32_t Find(int32_t StartPos, std::string_view StrSearch, std::string_view Delimiter,
                 int CompareMethod) const;
    int32_t Find(int32_t StartPos, std::u16string_view StrSearch, std::u16string_view Delimiter,
                 int CompareMethod) const;

    // Undo of the last change, once.
    bool Undo();
    bool UndoAppend();
    bool UndoInsert();
    bool UndoOverwrite();
    bool UndoRemove();

    // The block and the undo record, as they stand (for tests and the benchmark).
    uint32_t capacity() const noexcept { return capacity_; }
    uint32_t byteLength() const noexcept { return byteLength_; }
    uint32_t chunkSize() const noexcept { return chunkSize_; }
    bool useOrdinalCompare() const noexcept { return useOrdinalCompare_; }
    UndoKind undoKind() const noexcept { return undoKind_; }
    /// How often the block was moved to another size.
    uint32_t reallocations() const noexcept { return reallocations_; }

    /// The block size the growth rule gives for a block of `capacity` bytes that must take
    /// `newTextBytes` more: 1.6 x capacity + newTextBytes, rounded to a whole number, then up to
    /// a multiple of chunkSize.
    static uint64_t GrownCapacity(uint64_t capacity, uint64_t newTextBytes, uint32_t chunkSize);

private:
    void Create(uint32_t pageSize) noexcept;
    bool EnsureCapacity(uint64_t bytesNeeded, uint64_t newTextBytes);
    /// The UTF-16 form of a UTF-8 text, in a scratch buffer of the object.
    std::u16string_view Wide(std::string_view utf8);
    /// A text that may lie in the block itself, copied out before the block moves.
    std::u16string_view Detached(std::u16string_view str);
    void Truncate(uint32_t characters);
    void NoteNul(std::u16string_view str);
    bool UndoIf(UndoKind kind);
    std::string Narrow(size_t start, size_t count) const;
    /// 1-based position of needle from character `from` on (0-based), 0 when absent.
    int32_t SearchText(size_t from, std::u16string_view needle, bool ignoreCase) const;
    /// Whether the count units at `at` equal `other`.
    bool CompareRaw(size_t at, std::u16string_view other, bool ignoreCase) const;

    platform::PrivateHeap heap_; // heapHandle
    char16_t* text_ = nullptr;   // the block; ToStringPtr
    uint32_t capacity_ = 0;
    uint32_t byteLength_ = 0;
    uint32_t chunkSize_ = 0;
    bool useOrdinalCompare_ = true;
    UndoKind undoKind_ = UndoKind::None;
    int32_t undoPos_ = 0;       ///< 0-based position of the recorded change
    int32_t undoLength_ = 0;    ///< characters inserted (insert)
    int32_t undoOldLength_ = 0; ///< the length before an overwrite
    std::u16string undoText_;   ///< characters removed or overwritten
    bool undoing_ = false;
    bool mayHoldNul_ = false; ///< a NUL was written inside the text: searches stop there
    bool growFailed_ = false;
    uint32_t reallocations_ = 0;
    Failure creationFailure_;
    std::u16string scratch_;
};

} // namespace lmx
