// myString: the block and its growth, the edits and their undo, the reads and every form of
// Find, on both builds.
#include "gui/textbuf/my_string.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

namespace lmx {
namespace {

/// A buffer holding a text, with 4 KiB pages.
myString Holding(std::string_view text) {
    // The page size picks the chunk: 4096 gives 1048576 bytes, so a text of up to 524287 UTF-16
    // units plus its two-byte NUL fits without growing.
    myString buffer(4096);
    buffer.Append(text);
    return buffer;
}

// With no page size given, the constructor still ends up with a 1048576-byte chunk, and Valid
// holds. An empty text has no pointer at all (nullptr), and nothing can be undone yet.
TEST(MyStringTest, ANewObjectIsEmptyWithOneChunk) {
    myString buffer;
    ASSERT_TRUE(buffer.Valid());
    EXPECT_EQ(buffer.CreationFailure().number, 0);
    EXPECT_EQ(buffer.Length(), 0);
    EXPECT_EQ(buffer.ToString(), "");
    EXPECT_EQ(buffer.ToStringPtr(), nullptr);
    EXPECT_EQ(buffer.chunkSize(), 1048576u) << "4 KiB pages on every x64 Windows";
    EXPECT_EQ(buffer.capacity(), buffer.chunkSize());
    EXPECT_EQ(buffer.undoKind(), UndoKind::None);
    EXPECT_FALSE(buffer.Undo());
}

// The chunk is the smallest whole number of pages that reaches 1048576 bytes. For 3000-byte pages,
// 349 pages give 1,047,000, which is too few, so 350 pages give 1,050,000. A page larger than 1
// MiB makes a chunk of that one page.
TEST(MyStringTest, TheChunkIsAWholeNumberOfPages) {
    const struct {
        uint32_t pageSize;
        uint32_t chunk;
    } cases[] = {
        {4096, 1048576}, {65536, 1048576}, {3000, 1050000}, {1048577, 1048577}, {1, 1048576}};
    for (const auto& c : cases) {
        myString buffer(c.pageSize);
        ASSERT_TRUE(buffer.Valid()) << c.pageSize;
        EXPECT_EQ(buffer.chunkSize(), c.chunk) << c.pageSize;
        EXPECT_EQ(buffer.capacity(), c.chunk) << c.pageSize;
    }
}

// A page size of 0 leaves the object invalid with failure 5. Every edit after that is silently
// ignored, reads give an empty text, Find gives 0 and Undo gives false.
TEST(MyStringTest, WithoutAPageSizeTheObjectIsUnusable) {
    myString buffer(0);
    EXPECT_FALSE(buffer.Valid());
    EXPECT_EQ(buffer.CreationFailure().number, 5);
    EXPECT_EQ(buffer.CreationFailure().description, "Cannot obtain page size");
    buffer.Append("abc");
    buffer.AppendLine("abc");
    buffer.Insert(1, "x");
    buffer.Overwrite(1, "x");
    buffer.Remove(1, 1);
    buffer.Clear();
    EXPECT_EQ(buffer.Length(), 0);
    EXPECT_EQ(buffer.ToString(), "");
    EXPECT_EQ(buffer.ToStringPtr(), nullptr);
    EXPECT_EQ(buffer.Find(1, "a", "", kCompareBinary), 0);
    EXPECT_FALSE(buffer.Undo());
}

// The last two cases show rounding to the nearest whole byte, not always rounding up: 4.8 becomes
// 5 and 3.2 becomes 3.
TEST(MyStringTest, TheGrowthRule) {
    // 1.6 x capacity + new bytes, rounded, then up to a multiple of the chunk.
    const struct {
        uint64_t capacity, bytes;
        uint32_t chunk;
        uint64_t grown;
    } cases[] = {
        {1048576, 1200000, 1048576, 3145728}, // 2,877,721.6 -> 2,877,722 -> 3 chunks
        {1048576, 2, 1048576, 2097152},       // 1,677,723.6 -> 2 chunks
        {3145728, 10, 1048576, 5242880},      // 5,033,174.8 -> 5 chunks
        {5, 0, 4, 8},                         // 8 exactly: no rounding up
        {5, 1, 1, 9},                         // 9.0
        {10, 1, 1, 17},                       // 17.0
        {3, 0, 1, 5},                         // 4.8 rounds to 5
        {2, 0, 1, 3},                         // 3.2 rounds to 3
    };
    for (const auto& c : cases)
        EXPECT_EQ(myString::GrownCapacity(c.capacity, c.bytes, c.chunk), c.grown)
            << c.capacity << " + " << c.bytes;
}

// 600000 units take 1,200,000 bytes plus a two-byte NUL, which is more than the 1048576-byte
// chunk. The growth rule turns 1048576 + 1200000 into 3 chunks (3145728) in a single step.
TEST(MyStringTest, AppendingSixHundredThousandCharactersGrowsTheBlockOnce) {
    myString buffer(4096);
    const std::string text(600000, 'x');
    buffer.Append(text);
    EXPECT_EQ(buffer.capacity(), 3145728u);
    EXPECT_EQ(buffer.reallocations(), 1u);
    EXPECT_EQ(buffer.Length(), 600000);
    EXPECT_EQ(buffer.byteLength(), 1200000u);
    EXPECT_EQ(buffer.ToString(), text);
    EXPECT_EQ(buffer.ToStringPtr()[600000], u'\0') << "the text stays NUL-terminated";
}

// Each of the 100000 pieces is about 30 units long, so the text passes 6 MB. Because each growth
// is at least 1.6 times the block, that size needs only a few moves. The capacity stays a whole
// number of chunks and always leaves room for the NUL.
TEST(MyStringTest, ManyAppendsKeepEveryPieceWithFewReallocations) {
    myString buffer(4096);
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        const std::string name = "C:\\Windows\\WinSxS\\file" + std::to_string(i) + ".dll;";
        buffer.Append(name);
        expected += name;
    }
    EXPECT_EQ(buffer.ToString(), expected);
    EXPECT_EQ(buffer.Length(), static_cast<int32_t>(expected.size()));
    EXPECT_LE(buffer.reallocations(), 4u) << "the block grows by 1.6 and more each time";
    EXPECT_EQ(buffer.capacity() % buffer.chunkSize(), 0u);
    EXPECT_GE(buffer.capacity(), buffer.byteLength() + 2);
}

// AppendLine records its text and the CR LF as one Append, so a single UndoAppend takes back both.
TEST(MyStringTest, AppendLineAddsCrLfAlsoForAnEmptyText) {
    myString buffer(4096);
    buffer.AppendLine("");
    EXPECT_EQ(buffer.ToString(), "\r\n");
    buffer.AppendLine("two");
    EXPECT_EQ(buffer.ToString(), "\r\ntwo\r\n");
    EXPECT_EQ(buffer.undoKind(), UndoKind::Append);
    EXPECT_TRUE(buffer.UndoAppend());
    EXPECT_EQ(buffer.ToString(), "\r\n") << "the undo takes back the line with its end";
    EXPECT_EQ(buffer.Length(), 2);
}

// Holding's own Append is replaced as the undo record by the Append of "def". There is only one
// record, and Undo consumes it.
TEST(MyStringTest, UndoOfAnAppendShortensTheText) {
    myString buffer = Holding("abc");
    buffer.Append("def");
    ASSERT_TRUE(buffer.Undo());
    EXPECT_EQ(buffer.ToString(), "abc");
    EXPECT_EQ(buffer.Length(), 3);
    EXPECT_EQ(buffer.Find(1, "def", "", kCompareBinary), 0);
    EXPECT_FALSE(buffer.Undo()) << "only once";
}

// Positions are 1-based, and Insert puts the text before the unit at pos. So 3 goes before 'c',
// and Length()+1 (here 5) adds at the end.
TEST(MyStringTest, InsertAndItsUndo) {
    myString buffer = Holding("abcd");
    buffer.Insert(3, "xy");
    EXPECT_EQ(buffer.ToString(), "abxycd");
    EXPECT_TRUE(buffer.UndoInsert());
    EXPECT_EQ(buffer.ToString(), "abcd");
    EXPECT_FALSE(buffer.Undo());

    buffer.Insert(5, "ef"); // at the end
    buffer.Insert(1, ">");  // at the start
    EXPECT_EQ(buffer.ToString(), ">abcdef");
}

// A count running past the end is cut back, so Remove(2, 10) on "abcd" removes only "bcd" and
// keeps the NUL after "a".
TEST(MyStringTest, RemoveAndItsUndo) {
    myString buffer = Holding("abcd");
    buffer.Remove(2, 10);
    EXPECT_EQ(buffer.ToString(), "a");
    EXPECT_EQ(buffer.ToStringPtr()[1], u'\0');
    EXPECT_TRUE(buffer.UndoRemove());
    EXPECT_EQ(buffer.ToString(), "abcd");
    EXPECT_FALSE(buffer.UndoInsert()) << "the undo's own insert is not recorded";

    // An Undo call for a kind that differs from the recorded change returns false. It leaves both
    // the text and the record as they were.
    buffer.Remove(2, 2);
    EXPECT_EQ(buffer.ToString(), "ad");
    EXPECT_FALSE(buffer.UndoInsert()) << "another kind of change";
    EXPECT_FALSE(buffer.UndoAppend());
    EXPECT_EQ(buffer.ToString(), "ad");
    EXPECT_TRUE(buffer.UndoRemove()) << "the record was kept";
    EXPECT_EQ(buffer.ToString(), "abcd");
}

// An overwrite may run past the end and lengthen the text: pos 3 with "XYZ" turns "abcd" into
// "abXYZ", and pos 5 (Length()+1) appends. Its undo also gives back the old length of 4.
TEST(MyStringTest, OverwriteAndItsUndo) {
    const struct {
        int32_t pos;
        const char* text;
        const char* after;
    } cases[] = {
        {3, "XYZ", "abXYZ"}, {1, "AB", "ABcd"},       {2, "B", "aBcd"},
        {5, "ef", "abcdef"}, {1, "ABCDEF", "ABCDEF"},
    };
    for (const auto& c : cases) {
        myString buffer = Holding("abcd");
        buffer.Overwrite(c.pos, c.text);
        EXPECT_EQ(buffer.ToString(), c.after) << c.pos << " " << c.text;
        EXPECT_TRUE(buffer.UndoOverwrite());
        EXPECT_EQ(buffer.ToString(), "abcd") << "the undo restores the text and its length";
        EXPECT_EQ(buffer.Length(), 4);
    }
}

// Positions 0 and Length()+2 are rejected, and Remove also rejects Length()+1 and counts of zero
// or below. Empty texts are ignored. Since none of these calls replaces the record, Undo still
// reverses Holding's Append and leaves "".
TEST(MyStringTest, WritesOutOfRangeDoNothingAndKeepTheUndoRecord) {
    myString buffer = Holding("abcd");
    buffer.Insert(0, "x");
    buffer.Insert(6, "x");
    buffer.Insert(2, "");
    buffer.Remove(0, 1);
    buffer.Remove(6, 1);
    buffer.Remove(5, 1);
    buffer.Remove(1, 0);
    buffer.Remove(1, -3);
    buffer.Overwrite(0, "x");
    buffer.Overwrite(6, "x");
    buffer.Overwrite(1, "");
    buffer.Append("");
    EXPECT_EQ(buffer.ToString(), "abcd");
    EXPECT_EQ(buffer.undoKind(), UndoKind::Append);
    EXPECT_TRUE(buffer.Undo());
    EXPECT_EQ(buffer.ToString(), "");
}

// Clear shrinks the block back to one chunk, however far it grew, and drops any undo record.
TEST(MyStringTest, ClearGivesBackTheFirstBlockAndForgetsTheUndo) {
    myString buffer(4096);
    buffer.Append(std::string(600000, 'x'));
    buffer.Remove(1, 10);
    buffer.Clear();
    EXPECT_EQ(buffer.Length(), 0);
    EXPECT_EQ(buffer.ToStringPtr(), nullptr);
    EXPECT_EQ(buffer.capacity(), buffer.chunkSize());
    EXPECT_FALSE(buffer.Undo());

    // Also an empty text forgets its undo record: a removal of everything cannot come back
    // after a Clear.
    buffer.Append("ab");
    buffer.Remove(1, 2);
    buffer.Clear();
    EXPECT_FALSE(buffer.Undo());
    EXPECT_EQ(buffer.ToString(), "");

    // StringData replaces the whole text, and an empty text leaves it empty.
    buffer.StringData("new");
    EXPECT_EQ(buffer.ToString(), "new");
    buffer.StringData("");
    EXPECT_EQ(buffer.ToString(), "");
}

// Each read clamps its length to the text. A start of 0 or below, a start past Length(), or a
// length of 0 gives "". ToStringMid(5, 10) on "abcdef" keeps "ef".
TEST(MyStringTest, ReadsOfPartsCutAtTheEnds) {
    const myString buffer = Holding("abcdef");
    const struct {
        std::string got;
        const char* expected;
    } cases[] = {
        {buffer.ToStringLeft(2), "ab"},      {buffer.ToStringLeft(10), "abcdef"},
        {buffer.ToStringLeft(0), ""},        {buffer.ToStringLeft(-1), ""},
        {buffer.ToStringRight(2), "ef"},     {buffer.ToStringRight(10), "abcdef"},
        {buffer.ToStringRight(0), ""},       {buffer.ToStringMid(2, 3), "bcd"},
        {buffer.ToStringMid(5, 10), "ef"},   {buffer.ToStringMid(6, 1), "f"},
        {buffer.ToStringMid(7, 1), ""},      {buffer.ToStringMid(0, 3), ""},
        {buffer.ToStringMid(-5, 3), ""},     {buffer.ToStringMid(1, 0), ""},
        {Holding("").ToStringLeft(3), ""},   {Holding("").ToStringRight(3), ""},
        {Holding("").ToStringMid(1, 3), ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

// Find returns a 1-based position, or 0 when nothing is found. Method 1 ignores case and method 0
// compares exactly. With a delimiter, only whole items between delimiters or text ends match. An
// empty search then finds an empty item, as in "a;;b", which gives 3. Without a delimiter, an
// empty search returns 1 for any start up to Length()+1.
TEST(MyStringTest, FindInAllItsForms) {
    const struct {
        const char* text;
        int32_t start;
        const char* search;
        const char* delimiter;
        int method;
        int32_t expected;
    } cases[] = {
        // Items.
        {"exe;DLL;ocx", 1, "dll", ";", 1, 5},
        {"exe;DLL;ocx", 1, "dll", ";", 0, 0},
        {"dll", 1, "dll", ";", 1, 1},
        {"exe;dll", 1, "dll", ";", 1, 5},
        {"exe;dllx", 1, "dll", ";", 1, 0},
        {"dll;exe", 1, "dll", ";", 0, 1},
        {"dllx;exe", 1, "dll", ";", 0, 0},
        {"xdll;dll", 1, "dll", ";", 0, 6},
        {"dll;dll;dll", 2, "dll", ";", 0, 5}, // the first item only counts from position 1
        {"dll;dll", 2, "dll", ";", 0, 5},     // the last item
        {"dll;dll", 4, "dll", ";", 0, 5},
        {"dll;dll", 5, "dll", ";", 0, 0}, // an item must follow a delimiter at or after the start
        {"a, b, c", 1, "b", ", ", 0, 4},  // a delimiter of two characters
        {"a, b, c", 1, "c", ", ", 0, 7},
        {";", 1, "dll", ";", 0, 0},
        // Empty items.
        {"a;;b", 1, "", ";", 0, 3},
        {";a", 1, "", ";", 0, 1},
        {"a;", 1, "", ";", 0, 3},
        {"a;b", 1, "", ";", 0, 0},
        {";a;b", 2, "", ";", 0, 0},
        {"", 1, "", ";", 0, 0},
        // Plain search.
        {"abcabc", 1, "bc", "", 0, 2},
        {"abcabc", 3, "bc", "", 0, 5},
        {"abcabc", 1, "BC", "", 0, 0},
        {"abcabc", 1, "BC", "", 1, 2},
        {"abcabc", 1, "abcabcd", "", 0, 0},
        {"abcabc", 1, "", "", 0, 1},
        {"abcabc", 4, "", "", 0, 1},
        {"", 1, "", "", 0, 1},
        {"", 1, "a", "", 0, 0},
        {"", 1, "a", ";", 0, 0},
        {"abc", 4, "c", "", 0, 0},
        {"abc", 5, "", "", 0, 0}, // a start beyond the length
        {"abc", 0, "a", "", 0, 0},
        {"abc", -1, "a", "", 0, 0},
        // Outside ASCII: Greek, CJK and a character outside the BMP (two UTF-16 units).
        {"αβγ;ΔΕΖ", 1, "δεζ", ";", 1, 5},
        {"αβγ;ΔΕΖ", 1, "ΑΒΓ", ";", 1, 1},
        {"目录;文件", 1, "文件", ";", 0, 4},
        {"😀;x", 1, "x", ";", 0, 4},
    };
    for (const auto& c : cases) {
        const myString buffer = Holding(c.text);
        EXPECT_EQ(buffer.Find(c.start, c.search, c.delimiter, c.method), c.expected)
            << "Find(" << c.start << ", '" << c.search << "', '" << c.delimiter << "', " << c.method
            << ") on '" << c.text << "'";
    }
}

// The text keeps its embedded NUL and counts 5 units. A search stops at the NUL, yet one starting
// past it (at 4) still finds "cd".
TEST(MyStringTest, SearchesStopAtANulInTheText) {
    myString buffer(4096);
    buffer.Append(std::u16string_view(u"ab\0cd", 5));
    EXPECT_EQ(buffer.Length(), 5);
    EXPECT_EQ(buffer.Find(1, "ab", "", kCompareBinary), 1);
    EXPECT_EQ(buffer.Find(1, "cd", "", kCompareBinary), 0);
    EXPECT_EQ(buffer.Find(4, "cd", "", kCompareBinary), 4) << "a search that starts behind it";
    EXPECT_EQ(buffer.ToStringW(), std::u16string(u"ab\0cd", 5)) << "reads keep every unit";
}

// The fixed seed 7 makes any failing round repeat exactly. The reference folds both texts one unit
// at a time with UpperCaseUnit and then uses std::u16string::find. The start ranges from 1 to
// Length()+1, and é/É test case folding outside ASCII.
TEST(MyStringTest, PlainSearchAgreesWithAStraightforwardSearch) {
    // Small alphabets make many near matches, which is where skipping searches go wrong.
    std::mt19937 random(7);
    const std::u16string alphabet = u"aAbB;\u00E9\u00C9";
    auto randomText = [&](size_t length) {
        std::u16string text;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        return text;
    };
    auto fold = [](std::u16string text) {
        for (char16_t& c : text)
            c = platform::UpperCaseUnit(c);
        return text;
    };
    myString buffer(4096);
    for (int round = 0; round < 5000; ++round) {
        const std::u16string text = randomText(random() % 60);
        const std::u16string needle = randomText(1 + random() % 7);
        const int32_t start = 1 + static_cast<int32_t>(random() % (text.size() + 1));
        buffer.StringData(std::u16string_view(text));
        for (const int method : {kCompareBinary, kCompareText}) {
            const std::u16string haystack = method == kCompareText ? fold(text) : text;
            const std::u16string wanted = method == kCompareText ? fold(needle) : needle;
            const size_t found = haystack.find(wanted, static_cast<size_t>(start - 1));
            const int32_t expected =
                found == std::u16string::npos ? 0 : static_cast<int32_t>(found + 1);
            ASSERT_EQ(buffer.Find(start, needle, u"", method), expected)
                << platform::Utf16ToUtf8(needle) << " in " << platform::Utf16ToUtf8(text)
                << " from " << start << " method " << method;
        }
    }
}

TEST(MyStringTest, TextsOutsideAsciiCountInUtf16Units) {
    myString buffer(4096);
    buffer.Append("Ωμέγα\\文件\\😀.dll");
    EXPECT_EQ(buffer.Length(), 5 + 1 + 2 + 1 + 2 + 4);
    EXPECT_EQ(buffer.ToString(), "Ωμέγα\\文件\\😀.dll");
    EXPECT_EQ(buffer.ToStringRight(4), ".dll");
    EXPECT_EQ(buffer.ToStringMid(7, 2), "文件");
    EXPECT_EQ(buffer.Find(1, "😀", "", kCompareBinary), 10);
    buffer.Insert(1, "Ελ");
    EXPECT_EQ(buffer.ToStringLeft(2), "Ελ");
}

// Each Append passes a view into the buffer's own block, and the loop ends on the Append that
// moves that block. The result shows that the source text was still read whole across the move.
// The final StringData takes a 3-unit prefix of the buffer's own text.
TEST(MyStringTest, ATextFromTheBufferItselfSurvivesTheBlockMoving) {
    myString buffer(4096);
    buffer.Append(std::string(300000, 'a'));
    const uint32_t before = buffer.reallocations();
    size_t expected = 300000;
    while (buffer.reallocations() == before) { // doubles the text until the block moves
        buffer.Append(
            std::u16string_view(buffer.ToStringPtr(), static_cast<size_t>(buffer.Length())));
        expected *= 2;
    }
    EXPECT_EQ(buffer.Length(), static_cast<int32_t>(expected));
    EXPECT_EQ(buffer.ToString(), std::string(expected, 'a'));

    buffer.StringData(std::u16string_view(buffer.ToStringPtr(), 3));
    EXPECT_EQ(buffer.ToString(), "aaa");
}

// After a move, the source reports itself invalid and ignores edits. Move assignment drops the
// target's own empty block and takes over the source's text.
TEST(MyStringTest, MovingHandsTheHeapOver) {
    myString first = Holding("abc");
    myString second(std::move(first));
    EXPECT_EQ(second.ToString(), "abc");
    EXPECT_FALSE(first.Valid()); // NOLINT(bugprone-use-after-move): the moved-from state
    first.Append("x");
    EXPECT_EQ(first.ToString(), "");

    myString third(4096);
    third = std::move(second);
    third.Append("d");
    EXPECT_EQ(third.ToString(), "abcd");
}

} // namespace
} // namespace lmx
