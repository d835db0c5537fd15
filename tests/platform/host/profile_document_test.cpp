// The INI parser and writer of the host build: damaged input, and a rewrite that keeps what
// was read.
#include "platform/host/ini_ansi.h"
#include "platform/host/ini_document.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::host::ini {
namespace {

// Wraps the string's bytes in a span without copying them. Damage stays null when the caller does
// not look at it.
Document ParseText(std::string_view bytes, Damage* damage = nullptr) {
    return Parse(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), damage);
}

// UTF-16LE with its FF FE byte order mark, low byte first: u"A" becomes FF FE 41 00.
std::string Utf16Le(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// "<default>" comes back when the key is not found. Narrowing each unit to char keeps only ASCII
// text intact.
std::string Value(const Document& document, std::u16string_view section, std::u16string_view key) {
    const std::u16string text = ReadString(&document, section, key, u"<default>", 4096);
    return std::string(text.begin(), text.end()); // the cases below are ASCII
}

// Each byte value from 0 to 255, once and in order.
std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

TEST(IniDocumentTest, WhatCannotBeReadIsCountedAndTheRestIsRead) {
    const struct {
        const char* name;
        std::string bytes;
        size_t linesWithNul;
        size_t firstLineWithNul;
        size_t invalidUtf8;
        bool oddTrailingByte;
    } cases[] = {
        {"clean", "[A]\r\nk=v\r\n", 0, 0, 0, false},
        {"NULs", std::string("[A]\r\nk=v\r\nx=1\0 2\r\n\0\r\ny\0=3\r\n", 27), 3, 3, 0, false},
        {"bad UTF-8", "\xEF\xBB\xBF[A]\r\nk=v\r\nx=\xFF\xC3(\xEF\xBF\xBD\r\n", 0, 0, 2, false},
        {"odd UTF-16", Utf16Le(u"[A]\r\nk=v\r\n") + "x", 0, 0, 0, true},
        {"truncated UTF-16", Utf16Le(u"[A]\r\nk=v\r\nx=12").substr(0, 29), 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        Damage damage;
        const Document document = ParseText(c.bytes, &damage);
        EXPECT_EQ(damage.linesWithNul, c.linesWithNul) << c.name;
        EXPECT_EQ(damage.firstLineWithNul, c.firstLineWithNul) << c.name;
        EXPECT_EQ(damage.invalidUtf8, c.invalidUtf8) << c.name;
        EXPECT_EQ(damage.oddTrailingByte, c.oddTrailingByte) << c.name;
        // Describe must give text exactly when Any reports damage. Key k of A must be readable in
        // every case.
        EXPECT_EQ(damage.Any(), !damage.Describe().empty()) << c.name;
        EXPECT_EQ(Value(document, u"A", u"k"), "v") << c.name;
    }
}

TEST(IniDocumentTest, RewriteKeepsEveryEntryThatWasRead) {
    const std::string binary = AllBytes() + AllBytes() + "\r\n[B]\r\n" + AllBytes();
    // Binary bytes, odd section headers, lone surrogates and noncharacters in UTF-16, UTF-8 with a
    // mark and a 4-byte character, and a 65536-byte value must all survive a serialize and reparse
    // unchanged.
    const std::string inputs[] = {
        binary,
        "top\r\n[A]\r\n;c=1\r\nnoequals\r\n=empty key\r\n[a]b]\r\nk=\"q\"\r\n[]\r\nhidden=1\r\n",
        Utf16Le(u"[A]\r\nk=\xD800\xDFFF\xDC00x\r\n\xFFFE=\xFEFF\r\n"),
        "\xEF\xBB\xBF[\xC4\x8C]\r\nk=\xF0\x9F\x98\x80\r\n",
        "[A]\r\nlong=" + std::string(1 << 16, 'x') + "\r\n",
    };
    for (const std::string& input : inputs) {
        const Document read = ParseText(input);
        const Document reread = ParseText(Serialize(read));
        EXPECT_EQ(reread, read) << input.substr(0, 40);

        // A change touches only what it changes.
        Document changed = read;
        // The expected document is built by hand: the new entry goes at the end of section A, or
        // into a new section A at the end when there is none.
        ASSERT_TRUE(SetValue(changed, u"A", u"new", u"1"));
        Document expected = read;
        if (const Section* section = FindSection(expected, u"A"))
            const_cast<Section*>(section)->entries.push_back(Entry{u"new", u"1"});
        else
            expected.sections.push_back(Section{u"A", true, {Entry{u"new", u"1"}}});
        EXPECT_EQ(ParseText(Serialize(changed)), expected) << input.substr(0, 40);
    }
}

TEST(IniDocumentTest, SectionsWithoutNameKeepTheirHeader) {
    // Wine writes such a section without its header, which moves its keys into the section
    // before it; the header is kept here, so every key stays where it was.
    Document document = ParseText("top=1\r\n[]\r\nhidden=2\r\n[A]\r\n");
    ASSERT_TRUE(SetValue(document, u"A", u"k", u"v"));
    EXPECT_EQ(Serialize(document), "top=1\r\n[]\r\nhidden=2\r\n[A]\r\nk=v\r\n");
    // The key below the unnamed header is not found under the empty section name, so nothing
    // reaches it as a top-level key.
    EXPECT_EQ(Value(document, u"", u"hidden"), "<default>");
}

// FF FE begins the second line, not the file, so it is read as ANSI and the key becomes U+00FF
// U+00FE y. Once x is deleted, the serialized bytes can start with FF FE, yet must parse back to
// the same document.
TEST(IniDocumentTest, AnsiTextBeginningLikeAByteOrderMarkStaysAnsi) {
    Document document = ParseText("x=1\r\n\xFF\xFEy=2\r\n");
    ASSERT_TRUE(DeleteKey(document, u"", u"x"));
    const std::string bytes = Serialize(document);
    EXPECT_EQ(ParseText(bytes), document);
    EXPECT_EQ(Value(ParseText(bytes), u"", u"\u00FF\u00FEy"), "2");
}

TEST(IniDocumentTest, QuotedValuesInTinyBuffersStayInsideTheBuffer) {
    // Windows would drop a character before the buffer for "" in a buffer of one.
    EXPECT_EQ(CopyForBuffer(u"\"\"", 1), u"");
    EXPECT_EQ(CopyForBuffer(u"''", 2), u"");
    EXPECT_EQ(CopyForBuffer(u"\"x\"", 1), u"");
    EXPECT_EQ(CopyForBuffer(u"\"x\"", 2), u"");
    EXPECT_EQ(CopyForBuffer(u"\"x\"", 3), u"x");
}

TEST(IniAnsiTest, EveryByteReadsAndWritesBackTheSame) {
    const std::string bytes = AllBytes();
    // All 256 bytes come back unchanged through UTF-16. In the next line, seven characters give
    // eight bytes: L, o, -, space and A by best fit, then "?" for 中 and one for each of the
    // emoji's two surrogate units.
    EXPECT_EQ(AnsiFromUtf16(Utf16FromAnsi(bytes)), bytes);
    // Best fit as Windows' table has it, "?" for each UTF-16 unit without one.
    EXPECT_EQ(AnsiFromUtf16(u"\u0141\u0151\u2212\u3000\uFF21\u4E2D\U0001F600"), "Lo- A???");
}

} // namespace
} // namespace platform::host::ini
