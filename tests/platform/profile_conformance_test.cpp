// Conformance of the INI profile functions: what Windows reads from and writes into INI files,
// on both builds.
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

using Names = std::vector<std::string>;

// The helpers write INI files as raw bytes into the machine's folder and read them back as raw
// bytes, so the tests can check both what the profile functions parse and the exact bytes they
// write.
class ProfileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return machine_.Folder() + "\\" + name; }

    // No conversion happens here, so tests can write BOMs, NULs, bare CR or LF and UTF-16 exactly.
    // An ASSERT in this helper ends only the helper, not the calling test.
    void WriteBytes(const std::string& name, const std::string& bytes) const {
        File file;
        ASSERT_EQ(CreateForWriting(Path(name), file), kSuccess) << name;
        ASSERT_EQ(file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), kSuccess);
    }

    std::string ReadBytes(const std::string& name) const {
        File file;
        // A marker that no expected content equals, so a file that cannot be opened fails the
        // comparison visibly instead of reading as empty.
        if (OpenForReading(Path(name), file) != kSuccess)
            return "<cannot open>";
        std::string bytes;
        char buffer[4096];
        uint32_t got = 0;
        // Reads chunks of 4096 bytes until a read fails or gives no bytes.
        while (file.Read(buffer, sizeof buffer, got) == kSuccess && got > 0)
            bytes.append(buffer, got);
        return bytes;
    }

    bool Exists(const std::string& name) const {
        uint32_t attributes = 0;
        // A folder also counts as existing, because only the success of the attribute query is
        // checked.
        return GetAttributes(Path(name), attributes) == kSuccess;
    }

    /// The text read, as ReadIni reads it (a buffer of 2048 characters), or with another size.
    std::string Read(const std::string& name, std::string_view section, std::string_view key,
                     std::string_view defaultValue = "<default>", uint32_t buffer = 2048) const {
        // A marker that shows in a failure when the call leaves the result unset.
        std::string result = "<untouched>";
        const uint32_t length =
            GetPrivateProfileString(section, key, defaultValue, result, buffer, Path(name));
        // The returned length counts UTF-16 units, not bytes: "é" (2 bytes in UTF-8) counts 1 and
        // an emoji (4 bytes) counts 2.
        EXPECT_EQ(length, Utf16Length(result)) << "the answer is the length of the text";
        return result;
    }

    bool Write(const std::string& name, std::string_view section,
               std::optional<std::string_view> key, std::optional<std::string_view> value) const {
        // Passing no value deletes the key, and passing no key deletes the whole section, as the
        // deletion test below shows.
        return WritePrivateProfileString(section, key, value, Path(name));
    }

    static uint32_t Utf16Length(const std::string& utf8) {
        uint32_t units = 0;
        for (const char c : utf8) {
            const auto byte = static_cast<unsigned char>(c);
            // Continuation bytes (10xxxxxx) add nothing; a lead byte of 0xF0 or more begins a
            // 4-byte sequence, which needs a surrogate pair. So "\xF0\x9F\x98\x80" counts 2 and
            // "\xC4\x8C" counts 1.
            if ((byte & 0xC0) != 0x80)
                units += byte >= 0xF0 ? 2 : 1;
        }
        return units;
    }

    /// UTF-16LE bytes with a byte-order mark, for ASCII text with \u escapes given as UTF-16.
    static std::string Utf16Le(std::u16string_view text, bool byteOrderMark = true) {
        // FF FE is the little-endian byte-order mark.
        std::string bytes = byteOrderMark ? "\xFF\xFE" : "";
        for (const char16_t c : text) {
            // Low byte first, then high; a character beyond U+FFFF is already two char16_t units
            // in the string, so it comes out as its surrogate pair.
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        return bytes;
    }

    ScratchMachine machine_;
};

TEST_F(ProfileTest, ValuesLoseSurroundingBlanksAndOnePairOfQuotes) {
    WriteBytes("values.ini", "[Main]\r\n"
                             "plain=x\r\n"
                             "blanks =  spaced  value \t\r\n"
                             "double=\"x y\"\r\n"
                             "single='x'\r\n"
                             "quotedblanks=  \"  in  \"  \r\n"
                             "mixed=\"x'\r\n"
                             "open=\"x\r\n"
                             "close=x\"\r\n"
                             "inner=\"a\" \"b\"\r\n"
                             "emptyquotes=\"\"\r\n"
                             "onequote=\"\r\n"
                             "empty=\r\n"
                             "blankonly=   \r\n"
                             "equals==x=y\r\n"
                             "semicolon=1 ; not a comment\r\n"
                             "ctrlz=\x1Ax\x1A\r\n"
                             "controls=\x01x\x7F\r\n");
    const struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"plain", "x"},
        {"blanks", "spaced  value"},
        {"double", "x y"},
        {"single", "x"},
        {"quotedblanks", "  in  "},
        {"mixed", "\"x'"},
        {"open", "\"x"},
        {"close", "x\""},
        {"inner", "a\" \"b"},
        {"emptyquotes", ""},
        {"onequote", "\""},
        {"empty", ""}, // a key present with an empty value reads as empty, not as the default
        {"blankonly", ""},
        {"equals", "=x=y"},
        {"semicolon", "1 ; not a comment"},
        {"ctrlz", "x"},
        {"controls", "\x01x\x7F"},
        {"missing", "<default>"},
    };
    // Each key is read with the default "<default>" and a buffer of 2048, so a key that is absent
    // gives "<default>".
    for (const auto& c : cases)
        EXPECT_EQ(Read("values.ini", "Main", c.key), c.expected) << c.key;
}

TEST_F(ProfileTest, SectionsAndKeysAreFoundWithoutRegardToCaseOrBlanks) {
    WriteBytes("case.ini", "  [ Main Section ]  trailing text\r\n"
                           "  Some Key  = 1\r\n"
                           "\xC9t\xE9=2\r\n"); // "Été" in Windows-1252
    // Case and the blanks around a name are ignored on both sides, in the file and in the request.
    EXPECT_EQ(Read("case.ini", "main section", "SOME KEY"), "1");
    EXPECT_EQ(Read("case.ini", " MAIN SECTION\t", "  some key "), "1");
    // Only ASCII letters are folded, as Wine folds them: "ÉTé" finds "Été", "été" does not.
    EXPECT_EQ(Read("case.ini", "Main Section", "\xC3\x89T\xC3\xA9"), "2");
    // A lowercase é is not folded to É, so this key is not found.
    EXPECT_EQ(Read("case.ini", "Main Section", "\xC3\xA9t\xC3\xA9"), "<default>");
    // Blanks inside a name count: "MainSection" does not match "Main Section".
    EXPECT_EQ(Read("case.ini", "MainSection", "Some Key"), "<default>");
    // The name is listed with its surrounding blanks trimmed and its case as written in the file.
    EXPECT_EQ(GetPrivateProfileSectionNames(Path("case.ini")), Names{"Main Section"});
    // Key names come back in UTF-8, converted from the file's Windows-1252 bytes.
    EXPECT_EQ(GetPrivateProfileKeyNames("MAIN SECTION", Path("case.ini")),
              (Names{"Some Key", "\xC3\x89t\xC3\xA9"}));
}

TEST_F(ProfileTest, FirstOfDuplicateKeysAndSectionsWins) {
    WriteBytes("dup.ini",
               "[Main]\r\nA=1\r\na=2\r\nB=3\r\n[main]\r\nA=4\r\nC=5\r\n[Other]\r\nA=6\r\n");
    // "a" matches "A" first, so the later "a=2" is never reached.
    EXPECT_EQ(Read("dup.ini", "Main", "a"), "1");
    EXPECT_EQ(Read("dup.ini", "MAIN", "C"), "<default>") << "a second section is not searched";
    EXPECT_EQ(Read("dup.ini", "other", "a"), "6");
    // The list of names keeps duplicate sections, each with its own case.
    EXPECT_EQ(GetPrivateProfileSectionNames(Path("dup.ini")), (Names{"Main", "main", "Other"}));
    // Only the first matching section is listed; "A" and "a" both appear, although a read finds
    // only "A".
    EXPECT_EQ(GetPrivateProfileKeyNames("main", Path("dup.ini")), (Names{"A", "a", "B"}));

    // Writing changes the first key of the first section only.
    ASSERT_TRUE(Write("dup.ini", "MAIN", "a", "7"));
    // Only the value changes: the key keeps its written case "A", and "a=2" and the second section
    // stay as they were.
    EXPECT_EQ(ReadBytes("dup.ini"),
              "[Main]\r\nA=7\r\na=2\r\nB=3\r\n[main]\r\nA=4\r\nC=5\r\n[Other]\r\nA=6\r\n");
    // Deleting a section deletes the first of that name; the second one then answers.
    ASSERT_TRUE(Write("dup.ini", "main", std::nullopt, std::nullopt));
    // With [Main] gone, [main] is the first match, so its C now answers.
    EXPECT_EQ(Read("dup.ini", "Main", "C"), "5");
}

TEST_F(ProfileTest, CommentsLinesWithoutEqualsAndOddLines) {
    WriteBytes("odd.ini", "top=0\r\n"
                          "[Main]\r\n"
                          "noequals\r\n"
                          ";comment=1\r\n"
                          "  ; indented=2\r\n"
                          "#hash=3\r\n"
                          "=emptykey\r\n"
                          "[broken header\r\n"
                          "last=4\r\n"
                          "[a]b]\r\n"
                          "x=5\r\n"
                          "[]\r\n"
                          "hidden=6\r\n");
    // A line without '=' is no key, not even one with an empty value.
    EXPECT_EQ(Read("odd.ini", "Main", "noequals"), "<default>");
    EXPECT_EQ(Read("odd.ini", "Main", "#hash"), "3") << "only ';' starts a comment";
    // "=emptykey" is a key whose name is empty.
    EXPECT_EQ(Read("odd.ini", "Main", ""), "emptykey");
    EXPECT_EQ(Read("odd.ini", "Main", "last"), "4") << "a header without ']' is an ordinary line";
    EXPECT_EQ(Read("odd.ini", "a]b", "x"), "5") << "the name ends at the last ']'";
    EXPECT_EQ(Read("odd.ini", "", "top"), "0") << "lines before the first header: section \"\"";
    // "hidden" sits under "[]"; reading section "" does not reach it.
    EXPECT_EQ(Read("odd.ini", "", "hidden"), "<default>");
    // "last" belongs to Main, because "[broken header" did not start a new section.
    EXPECT_EQ(GetPrivateProfileKeyNames("Main", Path("odd.ini")), (Names{"#hash", "", "last"}))
        << "comments and lines without '=' are no keys";
    EXPECT_EQ(GetPrivateProfileSectionNames(Path("odd.ini")), (Names{"Main", "a]b"}))
        << "sections without a name are not listed";
    // A section that is not in the file lists no keys.
    EXPECT_EQ(GetPrivateProfileKeyNames("Empty", Path("odd.ini")), Names{});
}

TEST_F(ProfileTest, LineEndsOtherThanCrLfAreRead) {
    // Bare LF with no final line end, bare CR, and a mix of both with blank lines: each of CR, LF
    // and CRLF ends a line.
    WriteBytes("lf.ini", "[A]\nx=1\ny=2");
    WriteBytes("cr.ini", "[A]\rx=1\ry=2\r");
    WriteBytes("mixed.ini", "[A]\r\n\r\n\n\rx=1\n\r\ny=2\r\n");
    for (const char* name : {"lf.ini", "cr.ini", "mixed.ini"}) {
        EXPECT_EQ(Read(name, "A", "x"), "1") << name;
        EXPECT_EQ(Read(name, "A", "y"), "2") << name;
    }
}

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesTheDefault) {
    WriteBytes("some.ini", "[Main]\r\nkey=value\r\n");
    EXPECT_EQ(Read("missing.ini", "Main", "key"), "<default>");
    EXPECT_EQ(Read("some.ini", "Other", "key"), "<default>");
    EXPECT_EQ(Read("some.ini", "Main", "other"), "<default>");
    EXPECT_EQ(Read("some.ini", "Main", "other", ""), "");
    // The tab before the trailing spaces stays, and so do the leading blanks.
    EXPECT_EQ(Read("some.ini", "Main", "other", "  lead and trail \t  "), "  lead and trail \t")
        << "only trailing spaces of the default are removed";
    // A default of three spaces reads back as one space.
    EXPECT_EQ(Read("some.ini", "Main", "other", "   "), " ");
    // Trailing blanks go first, then the pair of quotes around the default.
    EXPECT_EQ(Read("some.ini", "Main", "other", "\"quoted\"  "), "quoted");
    // A folder that does not exist reads as a missing file, not as an error.
    EXPECT_EQ(Read("nofolder\\missing.ini", "Main", "key"), "<default>");
    EXPECT_EQ(GetPrivateProfileKeyNames("Main", Path("missing.ini")), Names{});
    EXPECT_EQ(GetPrivateProfileSectionNames(Path("missing.ini")), Names{});
}

TEST_F(ProfileTest, SmallBuffersCutTheTextAsWindowsDoes) {
    WriteBytes("cut.ini", "[A]\r\nplain=hello\r\nquoted=\"hello\"\r\n");
    // U+1F600 is a surrogate pair in UTF-16, so it takes two units of the buffer.
    WriteBytes("wide.ini", Utf16Le(u"[A]\r\npair=\U0001F600x\r\n"));
    const struct {
        const char* file;
        const char* key;
        uint32_t buffer;
        const char* expected;
    } cases[] = {
        {"cut.ini", "plain", 0, ""},
        {"cut.ini", "plain", 1, ""},
        {"cut.ini", "plain", 2, "h"},
        {"cut.ini", "plain", 5, "hell"},
        {"cut.ini", "plain", 6, "hello"},
        {"cut.ini", "quoted", 5, "hell"},
        // When the closing quote is cut off, the last character copied goes instead.
        {"cut.ini", "quoted", 6, "hell"},
        {"cut.ini", "quoted", 7, "hello"},
        {"cut.ini", "missing", 4, "<de"},
        // The buffer counts UTF-16 characters: a cut surrogate pair leaves half a character.
        {"wide.ini", "pair", 2, "\xEF\xBF\xBD"},
        {"wide.ini", "pair", 3, "\xF0\x9F\x98\x80"},
    };
    // The buffer counts the terminating NUL: 6 holds "hello" plus NUL, 5 holds "hell", 0 and 1
    // hold nothing, and 4 holds "<de". With 2, the one unit left is a lone high surrogate, read as
    // U+FFFD.
    for (const auto& c : cases) {
        std::string result = "<untouched>";
        const uint32_t length =
            GetPrivateProfileString("A", c.key, "<default>", result, c.buffer, Path(c.file));
        EXPECT_EQ(result, c.expected) << c.key << " in " << c.buffer;
        // The length follows what was copied, so the replacement character counts 1.
        EXPECT_EQ(length, Utf16Length(c.expected)) << c.key << " in " << c.buffer;
    }

    // A value longer than the buffer of ReadIni: 2047 characters, and the file reads on.
    WriteBytes("long.ini", "[A]\r\nlong=" + std::string(1'000'000, 'x') + "\r\nafter=1\r\n");
    // 2048 units minus the terminating NUL leave 2047 characters.
    EXPECT_EQ(Read("long.ini", "A", "long"), std::string(2047, 'x'));
    // The rest of the over-long line is skipped, and the key after it is still found.
    EXPECT_EQ(Read("long.ini", "A", "after"), "1");
}

TEST_F(ProfileTest, WritingCreatesFileSectionsAndKeysInWindowsLayout) {
    ASSERT_TRUE(Write("new.ini", "Main", "key", "value"));
    // A new file gets its header and key, each ending in CRLF.
    EXPECT_EQ(ReadBytes("new.ini"), "[Main]\r\nkey=value\r\n");

    ASSERT_TRUE(Write("new.ini", "Other", "k", "1"));
    // "main" finds [Main]; the leading blanks and tab of the value are dropped on write.
    ASSERT_TRUE(Write("new.ini", "main", "lead", " \t leading blanks go"));
    // The leading blank of both the section and the key name is dropped; the quotes are written as
    // given.
    ASSERT_TRUE(Write("new.ini", " Third", " key", "\"quoted\""));
    // The section and key keep the case they already have in the file; only the value is replaced.
    ASSERT_TRUE(Write("new.ini", "MAIN", "KEY", "changed"));
    // An empty string writes "empty=", unlike a missing value, which deletes.
    ASSERT_TRUE(Write("new.ini", "Main", "empty", ""));
    // New keys go to the end of their section, and new sections to the end of the file.
    EXPECT_EQ(ReadBytes("new.ini"), "[Main]\r\n"
                                    "key=changed\r\n"
                                    "lead=leading blanks go\r\n"
                                    "empty=\r\n"
                                    "[Other]\r\n"
                                    "k=1\r\n"
                                    "[Third]\r\n"
                                    "key=\"quoted\"\r\n");
    EXPECT_EQ(Read("new.ini", "Main", "empty"), "");
    EXPECT_EQ(Read("new.ini", "third", "key"), "quoted");

    // Section "" is the part before the first header.
    ASSERT_TRUE(Write("new.ini", "", "top", "1"));
    // Fifteen bytes: "top=1\r\n" (7) followed by "[Main]\r\n" (8).
    EXPECT_EQ(ReadBytes("new.ini").substr(0, 15), "top=1\r\n[Main]\r\n");

    // Trailing blanks of what is written reach the file; reading removes them.
    ASSERT_TRUE(Write("trail.ini", "Section ", "key ", "value "));
    // Only leading blanks are dropped on write, so the trailing ones of section, key and value
    // stay.
    EXPECT_EQ(ReadBytes("trail.ini"), "[Section ]\r\nkey =value \r\n");

    // The write fails, and it does not create the missing folder.
    EXPECT_FALSE(Write("nofolder\\new.ini", "Main", "key", "value"));
    EXPECT_FALSE(Exists("nofolder"));
}

TEST_F(ProfileTest, RewriteNormalisesTheLayoutButKeepsEveryEntry) {
    const std::string original = "; head comment\r\n"
                                 "\r\n"
                                 "top = 1\r\n"
                                 "\r\n"
                                 "[Main]  junk\r\n"
                                 "  a = 1  \r\n"
                                 "noequals\r\n"
                                 "; c\r\n"
                                 "\r\n"
                                 "b=\"2\"\r\n"
                                 "\r\n"
                                 "[ Two ]\n"
                                 "x=1";
    WriteBytes("layout.ini", original);
    // The value a key already holds: the file is not touched.
    ASSERT_TRUE(Write("layout.ini", "main", "A", "1"));
    // Deleting a section or key that is not there leaves the file byte for byte as it was.
    ASSERT_TRUE(Write("layout.ini", "Nothing", std::nullopt, std::nullopt));
    ASSERT_TRUE(Write("layout.ini", "Main", "nothing", std::nullopt));
    EXPECT_EQ(ReadBytes("layout.ini"), original);

    // Quotes are part of the value as the file holds it.
    ASSERT_TRUE(Write("layout.ini", "main", "b", "\"2\""));
    ASSERT_TRUE(Write("layout.ini", "Two", "X", " 1"));
    EXPECT_EQ(ReadBytes("layout.ini"), original);

    // A real change rewrites the whole file: blank lines and text after ']' go, blanks around '='
    // and names go, LF becomes CRLF, a last line end is added, and comments stay.
    ASSERT_TRUE(Write("layout.ini", "main", "c", "3"));
    // The line "noequals" becomes this key in place, so it stays ahead of "; c".
    ASSERT_TRUE(Write("layout.ini", "main", "noequals", "now"));
    EXPECT_EQ(ReadBytes("layout.ini"), "; head comment\r\n"
                                       "top=1\r\n"
                                       "[Main]\r\n"
                                       "a=1\r\n"
                                       "noequals=now\r\n"
                                       "; c\r\n"
                                       "b=\"2\"\r\n"
                                       "c=3\r\n"
                                       "[Two]\r\n"
                                       "x=1\r\n");
}

TEST_F(ProfileTest, ValuesCompareWithRegardToCase) {
    WriteBytes("case.ini", "[A]\r\n\r\nk=Val\r\n");
    ASSERT_TRUE(Write("case.ini", "A", "k", "val"));
    // The changed case counts as a new value; the dropped blank line shows that the file was
    // rewritten.
    EXPECT_EQ(ReadBytes("case.ini"), "[A]\r\nk=val\r\n");
}

TEST_F(ProfileTest, NoValueDeletesTheKeyAndNoKeyTheSection) {
    WriteBytes("del.ini", "[A]\r\nk=1\r\nm=2\r\n[B]\r\nq=1\r\n[C]\r\nr=1\r\n");
    ASSERT_TRUE(Write("del.ini", "a", "K", std::nullopt));
    ASSERT_TRUE(Write("del.ini", "a", "m", std::nullopt));
    ASSERT_TRUE(Write("del.ini", "b", std::nullopt, std::nullopt));
    // [B] is removed with its key; [A], now empty, keeps its header.
    EXPECT_EQ(ReadBytes("del.ini"), "[A]\r\n[C]\r\nr=1\r\n") << "an emptied section stays";
    EXPECT_EQ(Read("del.ini", "B", "q"), "<default>");
    EXPECT_EQ(GetPrivateProfileSectionNames(Path("del.ini")), (Names{"A", "C"}));

    ASSERT_TRUE(Write("del.ini", "A", std::nullopt, std::nullopt));
    ASSERT_TRUE(Write("del.ini", "C", std::nullopt, std::nullopt));
    // The file remains, but empty: ReadBytes gives "" rather than the marker for a file that
    // cannot be opened.
    EXPECT_EQ(ReadBytes("del.ini"), "");

    // Deleting from a file that does not exist succeeds and creates nothing.
    EXPECT_TRUE(Write("none.ini", "A", std::nullopt, std::nullopt));
    EXPECT_TRUE(Write("none.ini", "A", "k", std::nullopt));
    EXPECT_FALSE(Exists("none.ini"));
}

TEST_F(ProfileTest, Utf16FilesAreReadAndWrittenAsUnicode) {
    // The language files: UTF-16LE with a byte-order mark, texts outside every ANSI code page.
    WriteBytes("lang.ini", Utf16Le(u"[Lang]\r\n"
                                   u"czech=\u010Cesky\r\n"
                                   u"hungarian=  Magyarorsz\u00E1g  \r\n"
                                   u"emoji=\"\U0001F600\"\r\n"
                                   u"\u0150=key\r\n"));
    // The value reads as UTF-8 (C4 8C for U+010C).
    EXPECT_EQ(Read("lang.ini", "lang", "czech"), "\xC4\x8C"
                                                 "esky");
    EXPECT_EQ(Read("lang.ini", "lang", "hungarian"), "Magyarorsz\xC3\xA1g");
    EXPECT_EQ(Read("lang.ini", "lang", "emoji"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Read("lang.ini", "lang", "\xC5\x90"), "key");

    // The value is given in UTF-8 and ends up in the file as UTF-16.
    ASSERT_TRUE(Write("lang.ini", "Lang", "polish",
                      "Polska \xC5\x81\xC3\xB3"
                      "d\xC5\xBA"));
    // The rewrite keeps UTF-16LE with its mark, appends the new key, and drops the blanks around
    // the hungarian value.
    EXPECT_EQ(ReadBytes("lang.ini"), Utf16Le(u"[Lang]\r\n"
                                             u"czech=\u010Cesky\r\n"
                                             u"hungarian=Magyarorsz\u00E1g\r\n"
                                             u"emoji=\"\U0001F600\"\r\n"
                                             u"\u0150=key\r\n"
                                             u"polish=Polska \u0141\u00F3d\u017A\r\n"));

    // Big-endian with its mark is Unicode too; UTF-16 without a mark is not.
    WriteBytes("be.ini", std::string("\xFE\xFF\0[\0A\0]\0\r\0\n\0k\0=\x01\x0C", 18));
    // The explicit length of 18 keeps the embedded NULs. With the FE FF mark, the value bytes 01
    // 0C are read big-endian as U+010C.
    EXPECT_EQ(Read("be.ini", "A", "k"), "\xC4\x8C");
    WriteBytes("nomark.ini", Utf16Le(u"[A]\r\nk=1\r\n", false));
    // Without a mark the file is read as bytes, and no section A is found in them.
    EXPECT_EQ(Read("nomark.ini", "A", "k"), "<default>");
}

TEST_F(ProfileTest, Utf8FilesWithAMarkAreReadAndWrittenAsUtf8) {
    WriteBytes("utf8.ini", "\xEF\xBB\xBF[A]\r\nk=\xC4\x8C\xE2\x82\xAC\r\n");
    EXPECT_EQ(Read("utf8.ini", "A", "k"), "\xC4\x8C\xE2\x82\xAC");
    // The write keeps the EF BB BF mark and writes UTF-8 as given.
    ASSERT_TRUE(Write("utf8.ini", "A", "n", "\xF0\x9F\x98\x80"));
    EXPECT_EQ(ReadBytes("utf8.ini"),
              "\xEF\xBB\xBF[A]\r\nk=\xC4\x8C\xE2\x82\xAC\r\nn=\xF0\x9F\x98\x80\r\n");
}

TEST_F(ProfileTest, AnsiFilesAreWindows1252WithBestFitOnWrite) {
    WriteBytes("ansi.ini", "[A]\r\nk=\x80\x81\xE9\xFF\r\n");
    // Read as Windows-1252: 0x80 becomes €, 0x81 becomes U+0081, 0xE9 becomes é and 0xFF becomes
    // ÿ.
    EXPECT_EQ(Read("ansi.ini", "A", "k"), "\xE2\x82\xAC\xC2\x81\xC3\xA9\xC3\xBF");
    // Text the code page has no character for takes a look-alike, else "?" per UTF-16 unit.
    ASSERT_TRUE(Write("ansi.ini", "A", "n",
                      "\xC4\x8C"
                      "esky \xC5\x91 \xE2\x82\xAC \xC3\xA9 "
                      "\xE4\xB8\xAD \xF0\x9F\x98\x80"));
    EXPECT_EQ(ReadBytes("ansi.ini"), "[A]\r\nk=\x80\x81\xE9\xFF\r\nn=Cesky o \x80 \xE9 ? ??\r\n");
    ASSERT_TRUE(Write("new.ini", "A", "k", "\xC3\xA9"));
    EXPECT_EQ(ReadBytes("new.ini"), "[A]\r\nk=\xE9\r\n") << "a new file is ANSI";
}

TEST_F(ProfileTest, NulCharactersEndWhatIsReadOfTheirLine) {
    WriteBytes("nulchar.ini",
               std::string("[A]\r\na=1\0 2\r\nb=\0v\r\nc=x\r\n[B\0C]\r\nd=4\r\n", 36));
    // The explicit length of 36 keeps the NULs; "1\0 2" reads as "1".
    EXPECT_EQ(Read("nulchar.ini", "A", "a"), "1");
    EXPECT_EQ(Read("nulchar.ini", "A", "b"), "");
    EXPECT_EQ(Read("nulchar.ini", "A", "c"), "x");
    // "[B\0C]" counts as the header [B].
    EXPECT_EQ(Read("nulchar.ini", "B", "d"), "4");
    ASSERT_TRUE(Write("nulchar.ini", "A", "z", "1"));
    // The rewrite keeps each line only up to its NUL, so "a=1", "b=" and "[B]" remain.
    EXPECT_EQ(ReadBytes("nulchar.ini"), "[A]\r\na=1\r\nb=\r\nc=x\r\nz=1\r\n[B]\r\nd=4\r\n");
}

TEST_F(ProfileTest, UnpairedSurrogatesOfUnicodeFilesSurviveARewrite) {
    const std::u16string lone = u"[A]\r\nk=\xD800x\r\n";
    WriteBytes("lone.ini", Utf16Le(lone));
    // The lone high surrogate reads as U+FFFD.
    EXPECT_EQ(Read("lone.ini", "A", "k"), "\xEF\xBF\xBDx");
    ASSERT_TRUE(Write("lone.ini", "A", "n", "1"));
    // The original unit D800 is written back rather than U+FFFD, so the file equals the old bytes
    // plus the new key.
    EXPECT_EQ(ReadBytes("lone.ini"), Utf16Le(lone + u"n=1\r\n"));
}

TEST_F(ProfileTest, AFolderInPlaceOfTheFileReadsAsMissingAndCannotBeWritten) {
    // A folder carries the INI file's name, so opening it as a file fails.
    ASSERT_EQ(CreateFolder(Path("folder.ini")), kSuccess);
    EXPECT_EQ(Read("folder.ini", "A", "k"), "<default>");
    EXPECT_EQ(GetPrivateProfileSectionNames(Path("folder.ini")), Names{});
    EXPECT_FALSE(Write("folder.ini", "A", "k", "v"));
    uint32_t attributes = 0;
    ASSERT_EQ(GetAttributes(Path("folder.ini"), attributes), kSuccess);
    // The failed write leaves the folder in place.
    EXPECT_NE(attributes & kFileAttributeDirectory, 0u);
}

} // namespace
} // namespace platform

namespace platform {
namespace {

TEST_F(ProfileTest, ASectionReadWholeGivesEachValueAsASingleReadDoes) {
    WriteBytes("section.ini", "[other]\r\nk=no\r\n"
                              "[ Main ]\r\n"
                              "; a comment=not a key\r\n"
                              "  Spaced Key  =  spaced value  \r\n"
                              "quoted=\"q v\"\r\n"
                              "single='s'\r\n"
                              "inner=\"a\" b \"c\"\r\n"
                              "half=\"open\r\n"
                              "empty=\r\n"
                              "no value line\r\n"
                              "dup=first\r\n"
                              "DUP=second\r\n"
                              "long=" +
                                  std::string(5000, 'x') +
                                  "\r\n"
                                  "[main]\r\nlater=no\r\n");
    // "main" matches "[ Main ]"; the later [main] and its "later" key are not included.
    const std::vector<ProfileEntry> entries =
        GetPrivateProfileSectionEntries("main", Path("section.ini"));
    std::vector<std::string> seen;
    for (const ProfileEntry& entry : entries) {
        seen.push_back(entry.key + "=" + entry.value);
        // A single read finds the first of duplicate keys.
        if (entry.key != "DUP") {
            // A buffer of 65536 lets the single read return the 5000-character value, which the
            // default 2048 would cut. "DUP" is skipped because a single read of it finds
            // "dup=first".
            EXPECT_EQ(entry.value, Read("section.ini", "main", entry.key, "<default>", 65536))
                << entry.key;
        }
    }
    // Comments and lines without '=' are left out; names and values are trimmed and unquoted as in
    // a single read; both duplicates appear, in file order.
    EXPECT_EQ(seen, (Names{"Spaced Key=spaced value", "quoted=q v", "single=s", "inner=a\" b \"c",
                           "half=\"open", "empty=", "dup=first", "DUP=second",
                           "long=" + std::string(5000, 'x')}));
    EXPECT_TRUE(GetPrivateProfileSectionEntries("missing", Path("section.ini")).empty());
    // A missing section and a missing file both give an empty list.
    EXPECT_TRUE(GetPrivateProfileSectionEntries("main", Path("none.ini")).empty());
}

} // namespace
} // namespace platform
