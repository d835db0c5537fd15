// The text format of Wine's registry files: what Wine writes is read and written back byte for
// byte, and bad input is read as far as it can be.
#include "platform/host/registry_hive.h"
#include "platform/host/registry_tree.h"
#include "platform/host/wine_registry_format.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform::host {
namespace {

/// A key as Wine 8 wrote it after a test program stored every kind of value in it.
constexpr std::string_view kWineWritten = R"(WINE REGISTRY Version 2
;; All keys relative to REGISTRY\\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\LmxFmt] 1797111704
#time=1dd8a8194d86984
@="default"
"a_much_longer_value_name_to_see_how_wrapping_works_with_names"=hex:00,01,02,\
  03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,1a,1b,\
  1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,2f,30,31,32,33,34,\
  35,36,37,38,39,3a,3b
"bin_empty"=hex:
"dword"=dword:12345678
"dword3"=hex(4):78,56,34
"expand"=str(2):"%PATH%;x"
"multi"=str(7):"one\0two\0"
"multi_empty"=str(7):""
"name\"q\\b]x[y=z\xe9\1"="v"
"none_empty"=hex(0):
"qword"=hex(b):88,77,66,55,44,33,22,11
"sz"="plain"
"sz_embedded"="a\0b"
"sz_empty0"=hex(1):
"sz_emptynul"=""
"sz_odd"=hex(1):61,00,62,00,63
"sz_special"="q\"uote\\bs\ttab\nnl\rcr\1\a\e7\37x\58e"
"sz_unicode"="\xe9\x4e2da\x4e2dg\xd83d\xde00z\xd800b"
"type_big"=hex(12345678):00,01,02,03,04
"\x4e2d1"="v"

[Software\\LmxFmt\\br\]ack\[et"q\xe9\x4e2d1 x=y] 1797111704
#time=1dd8a8194d86330

[Software\\LmxFmt\\link] 1797111704
#time=1dd8a8194d87a32
#link
"SymbolicLinkValue"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\
  00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,6f,00,66,00,\
  74,00,77,00,61,00,72,00,65,00,5c,00,57,00,69,00,6e,00,65,00

[Software\\LmxFmt\\onlysub\\leaf] 1797111704
#time=1dd8a8194d85ffc

[Software\\LmxFmt\\withclass] 1797111704
#time=1dd8a8194d8654c
#class="MyClass\"x"
)";

// Writes each UTF-16 unit low byte first, so u"42" gives 34,00,32,00. No NUL is added, so a case
// that needs one puts \0 in the string and gives its length.
std::vector<uint8_t> Utf16Bytes(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

// Searches the key's values in file order by exact name, with case counting. Answers nullptr when
// no value has that name.
const WineRegValue* FindValue(const WineRegKey& key, std::u16string_view name) {
    for (const WineRegValue& value : key.values)
        if (value.name == name)
            return &value;
    return nullptr;
}

// Decimal digits are ASCII, so widening each char gives the UTF-16 text: 12 gives u"12".
std::u16string Utf16OfNumber(int number) {
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
}

// Parses without collecting problems, keeps the file's own header or uses the default header for
// REGISTRY\Machine when there is none, builds a tree that gives time 1 to any key without a
// section, and writes it out.
std::string Rewrite(std::string_view text) {
    WineRegFile file = ParseWineRegistry(text, nullptr);
    const std::vector<std::string> header =
        file.header.empty() ? DefaultWineRegistryHeader(u"REGISTRY\\Machine") : file.header;
    const std::unique_ptr<RegNode> root = BuildRegistryTree(std::move(file), 1);
    return SerializeRegistryTree(*root, header);
}

TEST(WineRegistryFormat, WineWrittenValuesReadAsStoredAndWriteBackIdentically) {
    std::vector<WineRegProblem> problems;
    const WineRegFile file = ParseWineRegistry(kWineWritten, &problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(file.keys.size(), 5u);
    const WineRegKey& key = file.keys[0];
    EXPECT_EQ(key.path, u"Software\\LmxFmt");
    // The modified time comes from the #time line's hex number, not from the number after the
    // section name.
    EXPECT_EQ(key.modified, 0x1dd8a8194d86984ULL);

    struct Case {
        std::u16string name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    // The types are the registry numbers: 1 string, 2 expandable string, 3 binary, 4 dword, 7
    // multi-string, 11 qword. The string form gains a NUL when read, so "default" becomes 8 units
    // and "one\0two\0" becomes 9. The hex form keeps its bytes as written, so dword3 has 3 bytes
    // and sz_odd has 5.
    const Case cases[] = {
        {u"", 1, Utf16Bytes(std::u16string(u"default\0", 8))},
        {u"bin_empty", 3, {}},
        {u"dword", 4, {0x78, 0x56, 0x34, 0x12}},
        {u"dword3", 4, {0x78, 0x56, 0x34}},
        {u"expand", 2, Utf16Bytes(std::u16string(u"%PATH%;x\0", 9))},
        {u"multi", 7, Utf16Bytes(std::u16string(u"one\0two\0\0", 9))},
        {u"multi_empty", 7, {0, 0}},
        {u"name\"q\\b]x[y=z\u00e9\x01", 1, Utf16Bytes(std::u16string(u"v\0", 2))},
        {u"none_empty", 0, {}},
        {u"qword", 11, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {u"sz_embedded", 1, Utf16Bytes(std::u16string(u"a\0b\0", 4))},
        {u"sz_empty0", 1, {}},
        {u"sz_odd", 1, {0x61, 0, 0x62, 0, 0x63}},
        {u"sz_special", 1,
         Utf16Bytes(std::u16string(u"q\"uote\\bs\ttab\nnl\rcr\x01\x07\x1b"
                                   u"7\x1f"
                                   u"x\x05"
                                   u"8e\0",
                                   29))},
        {u"sz_unicode", 1,
         Utf16Bytes(std::u16string(u"\u00e9\u4e2d"
                                   u"a\u4e2d"
                                   u"g\xd83d\xde00z\xd800"
                                   u"b\0",
                                   11))},
        {u"type_big", 0x12345678, {0, 1, 2, 3, 4}},
        {u"\u4e2d"
         u"1",
         1, Utf16Bytes(std::u16string(u"v\0", 2))},
    };
    for (const Case& c : cases) {
        const WineRegValue* value = FindValue(key, c.name);
        ASSERT_NE(value, nullptr) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(value->type, c.type);
        EXPECT_EQ(value->data, c.data);
    }
    // The hex bytes run from 00 to 3b across three continuation lines, which makes 0x3b + 1 = 60
    // bytes.
    EXPECT_EQ(FindValue(key, u"a_much_longer_value_name_to_see_how_wrapping_works_with_names")
                  ->data.size(),
              60u);
    EXPECT_EQ(file.keys[1].path, u"Software\\LmxFmt\\br]ack[et\"q\u00e9\u4e2d"
                                 u"1 x=y");
    EXPECT_TRUE(file.keys[2].isLink);
    EXPECT_EQ(file.keys[4].className, u"MyClass\"x");

    // Writing must match Wine byte for byte, including where the hex lines wrap and the #time
    // lines.
    EXPECT_EQ(Rewrite(kWineWritten), kWineWritten);
}

TEST(WineRegistryFormat, TemplatePrefixFilesWriteBackByteForByte) {
    const char* prefix = std::getenv("LMX_TEMPLATE_PREFIX");
    if (!prefix || !std::filesystem::exists(std::filesystem::path(prefix) / "system.reg"))
        GTEST_SKIP() << "no wineboot prefix";
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) {
        std::ifstream in(std::filesystem::path(prefix) / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<WineRegProblem> problems;
        ParseWineRegistry(text.str(), &problems);
        EXPECT_TRUE(problems.empty()) << name;
        // The comparison is made inside EXPECT_TRUE, so a mismatch reports only the file name and
        // not two whole files.
        EXPECT_TRUE(Rewrite(text.str()) == text.str()) << name;
    }
}

TEST(WineRegistryFormat, ValuesWriteAndReadBackUnchanged) {
    // Wine writes a string without its NUL in string form and reads it back with a NUL added;
    // the hex form keeps the bytes.
    struct Case {
        std::u16string name;
        uint32_t type;
        std::vector<uint8_t> data;
        std::string line;
    };
    const Case cases[] = {
        {u"Progress", 1, Utf16Bytes(u"42"), "\"Progress\"=hex(1):34,00,32,00\n"},
        {u"x", 2, Utf16Bytes(u"%A%"), "\"x\"=hex(2):25,00,41,00,25,00\n"},
        {u"x", 7, Utf16Bytes(std::u16string(u"a\0b", 3)), "\"x\"=hex(7):61,00,00,00,62,00\n"},
        {u"x", 1, Utf16Bytes(std::u16string(u"a\0", 2)), "\"x\"=\"a\"\n"},
        {u"@", 4, {1, 0, 0, 0}, "\"@\"=dword:00000001\n"},
        {u"", 3, {0xff}, "@=hex:ff\n"},
        {u"ctl\x7f\x08\x1f"
         u"1\x1f"
         u"9",
         1,
         Utf16Bytes(std::u16string(u"\0\x01"
                                   u"2\U0001F600\xdc00",
                                   6)),
         "\"ctl\x7f\\b\\0371\\379\"=hex(1):00,00,01,00,32,00,3d,d8,00,de,00,dc\n"},
        {u"z", 1,
         Utf16Bytes(std::u16string(u"\U0001F600\xdc00"
                                   u"f\0",
                                   5)),
         "\"z\"=\"\\xd83d\\xde00\\xdc00f\"\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        AppendValue(line, c.name, c.type, c.data);
        EXPECT_EQ(line, c.line);
        // Each line is placed under a one-key file, and the parse must give back exactly the name,
        // type and bytes it was written from.
        const std::string text = "WINE REGISTRY Version 2\n\n[k] 0\n" + line;
        std::vector<WineRegProblem> problems;
        const WineRegFile file = ParseWineRegistry(text, &problems);
        EXPECT_TRUE(problems.empty()) << line;
        ASSERT_EQ(file.keys.size(), 1u);
        ASSERT_EQ(file.keys[0].values.size(), 1u) << line;
        EXPECT_EQ(file.keys[0].values[0].name, c.name);
        EXPECT_EQ(file.keys[0].values[0].type, c.type);
        EXPECT_EQ(file.keys[0].values[0].data, c.data) << line;
    }
}

TEST(WineRegistryFormat, ReadsWhatWineAcceptsBesideWhatItWrites) {
    // This shows forms that Wine reads but does not write: CRLF, raw UTF-8, a section without a
    // time, the old str: form and a short dword. \101 is octal for A, and \1012 reads three digits
    // and then the 2. \q and \] give the bare characters.
    const std::string text = "WINE REGISTRY Version 2\r\n"
                             "\r\n"
                             "[Software\\\\K\xC3\xA9y]\r\n" // raw UTF-8, no time stamp
                             "\"raw\"=\"\xC3\xA9\xE4\xB8\xAD\"\r\n"
                             "\"old\"=str:\"hello\"\r\n"
                             "\"short\"=dword:1\r\n"
                             "\"octal\"=\"\\101\\1012\\q\\]\"\r\n"
                             ";; a comment\r\n"
                             "#unknown option\r\n"
                             "[Software\\\\k\xC3\x89Y] 1700000000\r\n" // the same key again
                             "\"raw\"=\"second\"\r\n";
    std::vector<WineRegProblem> problems;
    WineRegFile file = ParseWineRegistry(text, &problems);
    // No problem is reported for the comment line or the unknown # line.
    EXPECT_TRUE(problems.empty());
    // The parser does not merge the two sections that differ only in case. They stay two keys, in
    // file order.
    ASSERT_EQ(file.keys.size(), 2u);
    const WineRegKey& key = file.keys[0];
    EXPECT_EQ(key.path, u"Software\\K\u00e9y");
    // A section without a time stamp gets modified 0.
    EXPECT_EQ(key.modified, 0u);
    EXPECT_EQ(FindValue(key, u"raw")->data, Utf16Bytes(std::u16string(u"\u00e9\u4e2d\0", 3)));
    EXPECT_EQ(FindValue(key, u"old")->data, Utf16Bytes(std::u16string(u"hello\0", 6)));
    EXPECT_EQ(FindValue(key, u"short")->data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(FindValue(key, u"octal")->data, Utf16Bytes(std::u16string(u"AA2q]\0", 6)));

    // The tree merges both sections without regard to case; the later value wins.
    const std::unique_ptr<RegNode> root = BuildRegistryTree(std::move(file), 5);
    // FindChild takes the folded name, which is why "software" is written in lower case here.
    const RegNode* merged = root->FindChild(u"software")->FindChild(FoldName(u"K\u00c9Y"));
    ASSERT_NE(merged, nullptr);
    // The merged key keeps the first spelling, and its values raw, old, short and octal make 4,
    // with raw taking the later data.
    EXPECT_EQ(merged->Name(), u"K\u00e9y");
    EXPECT_EQ(merged->Values().size(), 4u);
    EXPECT_EQ(merged->FindValue(u"raw")->data, Utf16Bytes(std::u16string(u"second\0", 7)));
    EXPECT_EQ(merged->Modified(), FileTimeFromUnixSeconds(1700000000));
    EXPECT_EQ(root->FindChild(u"software")->Modified(), 5u) << "keys not listed get the given time";
}

TEST(WineRegistryFormat, AWriteFormatsOnlyTheKeysThatChangedAndGivesTheWholeFilesText) {
    // A tree of 3 x 40 keys with a value each, plus an empty key and a key with a class.
    std::string text = std::string(kWineRegistrySignature) + "\n\n";
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 40; ++b)
            text += "[App" + std::to_string(a) + "\\\\Key" + std::to_string(b) +
                    "] 1700000000\n\"Path\"=\"C:\\\\x" + std::to_string(b) + "\"\n";
    text += "[Empty] 1700000000\n[Classy] 1700000000\n#class=\"c\"\n";
    const std::unique_ptr<RegNode> root = LoadRegistryTree(text, 1, nullptr, nullptr);
    const std::vector<std::string> header{std::string(kWineRegistrySignature)};
    const std::vector<uint8_t> data{1, 0, 0, 0};
    // The names are lower case because FindChild looks up folded names.
    auto key = [&](std::u16string_view a, std::u16string_view b) {
        return root->FindChild(a)->FindChild(b);
    };

    // Each change is planned against the file of the change before.
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes{
        {"nothing", [] {}},
        {"a value set", [&] { key(u"app1", u"key7")->SetValue(u"N", 4, data); }},
        {"a value removed", [&] { key(u"app0", u"key3")->RemoveValue(u"path"); }},
        {"the time alone", [&] { key(u"app2", u"key39")->SetModified(5); }},
        {"a class", [&] { root->FindChild(u"empty")->SetClassName(u"k"); }},
        {"a subkey of a key without values, which then has no section of its own",
         [&] { key(u"app0", u"key3")->GetOrAddChild(u"Sub"); }},
        {"that subkey removed: its key is written empty again",
         [&] { key(u"app0", u"key3")->RemoveChild(key(u"app0", u"key3")->FindChild(u"sub")); }},
        {"a key with everything below it removed",
         [&] { root->RemoveChild(root->FindChild(u"app1")); }},
        {"keys added first and last",
         [&] {
             root->GetOrAddChild(u"AAA")->SetValue(u"", 4, data);
             root->GetOrAddChild(u"zzz");
         }},
        {"a value of the root", [&] { root->SetValue(u"Top", 4, data); }},
        {"many changes in one key's subkeys",
         [&] {
             for (int b = 0; b < 40; b += 3)
                 key(u"app2", u"key" + Utf16OfNumber(b))->SetValue(u"Path", 4, data);
         }},
    };
    // With no earlier text to copy from, the plan formats every key, so the result must equal a
    // full write.
    std::string previous = AssembleRegistryFile(PlanRegistryFile(*root, header), "");
    ASSERT_EQ(previous, SerializeRegistryTree(*root, header));
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        // The plan is assembled against the file from the step before. previous is updated at the
        // end of each step, so the copied parts refer to the text the tree was last written as.
        const RegFilePlan plan = PlanRegistryFile(*root, header);
        const std::string file = AssembleRegistryFile(plan, previous);
        EXPECT_EQ(file, SerializeRegistryTree(*root, header));
        // plan.size predicts the assembled length before any text is copied.
        EXPECT_EQ(plan.size, file.size());
        // Each step formats only the keys it touched, which is under a third of the file. The rest
        // is copied from previous.
        EXPECT_LT(plan.text.size(), file.size() / 3) << "unchanged keys are copied";
        previous = file;
    }

    // Once forgotten, the next plan formats every key.
    ForgetRegistryText(*root);
    const RegFilePlan whole = PlanRegistryFile(*root, header);
    EXPECT_EQ(whole.text, SerializeRegistryTree(*root, header));
}

TEST(WineRegistryFormat, ValuesOutOfOrderAreSortedAndTheLastOfANameWins) {
    // Wine keeps values in the order they were created; the tree answers them sorted by their
    // folded names, one entry per name: the first spelling, the last data.
    const std::string text = "WINE REGISTRY Version 2\n\n[K] 1700000000\n"
                             "\"b\"=dword:00000001\n\"_x\"=dword:00000002\n\"A\"=dword:00000003\n"
                             "\"B\"=dword:00000004\n@=dword:00000005\n\"a\"=dword:00000006\n";
    // The values in the text are b=1, _x=2, A=3, B=4, @=5 and a=6. A and a share an entry holding
    // the first spelling A and the last data 6, and b and B give b with 4. _x sorts before A, so A
    // is compared as a (0x61), which comes after _ (0x5F).
    const std::unique_ptr<RegNode> root = BuildRegistryTree(ParseWineRegistry(text, nullptr), 1);
    const RegNode* key = root->FindChild(u"k");
    ASSERT_NE(key, nullptr);
    std::vector<std::pair<std::u16string, uint8_t>> got;
    for (const RegValueEntry& value : key->Values())
        got.emplace_back(value.name, value.data.at(0));
    const std::vector<std::pair<std::u16string, uint8_t>> expected{
        {u"", 5}, {u"_x", 2}, {u"A", 6}, {u"b", 4}};
    EXPECT_EQ(got, expected);
}

TEST(WineRegistryFormat, KeysAreFoundAmongNamesThatShareLongBeginnings) {
    // Children are searched by the heads of their names first; the heads must never order two
    // names against the names' own order, whatever units the names hold.
    const std::u16string units = u"aAzZ_{}-0\u00c9\u00e9\u00ff\u0178\u0100\u0101\u0416\u0436\uffff";
    std::vector<std::u16string> names;
    uint32_t seed = 7;
    // Odd i get the long shared beginning, so many names differ only after it. The tails are 0 to
    // 11 units drawn from units.
    for (int i = 0; i < 3000; ++i) {
        std::u16string name = i % 2 ? u"{00000195-4C4D" : u"";
        // The seed is unsigned 32-bit and wraps, so the same 3000 names come out on every run.
        const size_t length = (seed = seed * 1103515245 + 12345) % 12;
        for (size_t k = 0; k < length; ++k)
            name += units[(seed = seed * 1103515245 + 12345) % units.size()];
        names.push_back(name);
    }
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const std::u16string& a = names[i];
        const std::u16string& b = names[i + 1];
        // Where two heads are equal nothing is checked, because only the full names can order
        // them. Where they differ, the head order must agree with the full comparison.
        if (FoldedHead(a) != FoldedHead(b))
            ASSERT_EQ(FoldedHead(a) < FoldedHead(b), CompareFolded(a, b) < 0)
                << i << ": heads order two names against their order";
    }
    // The same names as keys added in the order given, then written and read again: each is
    // found by any spelling, in both trees.
    std::unique_ptr<RegNode> added = LoadRegistryTree("", 1, nullptr, nullptr);
    RegNode* parent = added->GetOrAddChild(u"K");
    for (const std::u16string& name : names)
        if (!name.empty())
            parent->GetOrAddChild(name);
    const std::unique_ptr<RegNode> read = LoadRegistryTree(
        SerializeRegistryTree(*added, DefaultWineRegistryHeader(u"REGISTRY\\Machine")), 1, nullptr,
        nullptr);
    for (const RegNode* root : {added.get(), read.get()}) {
        const RegNode* key = root->FindChild(u"k");
        ASSERT_NE(key, nullptr);
        const RegChildList children = key->Children();
        // Children must come out strictly ascending. Names that fold alike became one child, so no
        // two neighbours compare equal.
        for (size_t i = 0; i + 1 < children.size(); ++i)
            ASSERT_LT(CompareFolded(children[i]->Name(), children[i + 1]->Name()), 0);
        for (const std::u16string& name : names) {
            if (name.empty())
                continue;
            const RegNode* child = key->FindChild(FoldName(name));
            ASSERT_NE(child, nullptr) << Utf16ToUtf8(name);
            // The child found may keep the first spelling added, so it is matched by folding, not
            // by exact name.
            EXPECT_EQ(CompareFolded(child->Name(), name), 0);
        }
    }
}

TEST(WineRegistryFormat, BadLinesAreSkippedAndReportedAndTheRestIsRead) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> keys; // "path:value,value"
        std::vector<size_t> problemLines;
    };
    const std::string head = "WINE REGISTRY Version 2\n\n";
    const Case cases[] = {
        {"no signature", "[A] 1\n\"v\"=\"1\"\n", {"A:v"}, {1}},
        {"garbage line", head + "[A] 1\n\"v\"=\"1\"\nnot a value\n\"w\"=\"2\"\n", {"A:v,w"}, {5}},
        {"unterminated string", head + "[A] 1\n\"v\"=\"1\n\"w\"=dword:2\n", {"A:w"}, {4}},
        {"bad numbers",
         head + "[A] 1\n\"v\"=dword:zz\n\"w\"=hex:0g\n\"x\"=hex:01\n",
         {"A:x"},
         {4, 5}},
        {"hex cut by a key",
         head + "[A] 1\n\"v\"=hex:01,\\\n[B] 1\n\"w\"=\"2\"\n",
         {"A:", "B:w"},
         {4}},
        {"file ends inside hex", head + "[A] 1\n\"u\"=\"0\"\n\"v\"=hex:01,02,\\\n", {"A:u"}, {5}},
        {"file ends inside a string", head + "[A] 1\n\"u\"=\"0\"\n\"v\"=\"abc", {"A:u"}, {5}},
        {"key without ]", head + "[A 1\n\"v\"=\"1\"\n[B] 1\n\"w\"=\"2\"\n", {"B:w"}, {3, 4}},
        {"value before any key", head + "\"v\"=\"1\"\n[B] 1\n", {"B:"}, {}},
        {"unknown value form", head + "[A] 1\n\"v\"=text\n\"w\"\n", {"A:"}, {4, 5}},
        {"binary garbage", head + "[A] 1\n\"v\"=\"\xff\xfe\x01\"\n\x01\x02\x03\n", {"A:v"}, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<WineRegProblem> problems;
        const WineRegFile file = ParseWineRegistry(c.text, &problems);
        std::vector<std::string> keys;
        for (const WineRegKey& key : file.keys) {
            std::string entry(key.path.begin(), key.path.end());
            entry += ':';
            for (size_t i = 0; i < key.values.size(); ++i) {
                if (i)
                    entry += ',';
                entry.append(key.values[i].name.begin(), key.values[i].name.end());
            }
            keys.push_back(entry);
        }
        EXPECT_EQ(keys, c.keys);
        std::vector<size_t> lines;
        for (const WineRegProblem& problem : problems)
            lines.push_back(problem.line);
        if (c.problemLines.empty()) {
            // A value before the first key is header text to Wine as well: kept, not read.
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(lines, c.problemLines);
        }
        // Whatever was read writes out as a file that reads back the same, without problems.
        problems.clear();
        // Whatever was read must write out as text that parses without problems and then rewrites
        // to itself.
        const std::string rewritten = Rewrite(c.text);
        const WineRegFile again = ParseWineRegistry(rewritten, &problems);
        EXPECT_TRUE(problems.empty()) << rewritten;
        EXPECT_EQ(Rewrite(rewritten), rewritten);
    }

    // Keys nested deeper than Windows allows are not read.
    std::string deep = head + "[a";
    // The key line holds 601 levels. Both it and its value line are reported, so the problem count
    // is 2 and only B is read.
    for (int i = 0; i < 600; ++i)
        deep += "\\\\a";
    deep += "] 1\n\"v\"=\"1\"\n[B] 1\n";
    std::vector<WineRegProblem> problems;
    const WineRegFile file = ParseWineRegistry(deep, &problems);
    ASSERT_EQ(file.keys.size(), 1u);
    EXPECT_EQ(file.keys[0].path, u"B");
    EXPECT_EQ(problems.size(), 2u);
}

/// Writes down everything a reader hands its sink, in order.
class RecordingSink final : public WineRegSink {
public:
    std::vector<std::string> events;
    void BeginKey(std::u16string_view path, uint64_t modified) override {
        events.push_back("key " + std::string(path.begin(), path.end()) + " " +
                         std::to_string(modified));
    }
    void KeyTime(uint64_t modified) override {
        events.push_back("time " + std::to_string(modified));
    }
    void KeyClass(std::u16string_view name) override {
        events.push_back("class " + std::string(name.begin(), name.end()));
    }
    void KeyLink() override { events.push_back("link"); }
    void Value(std::u16string_view name, uint32_t type, std::span<const uint8_t> data) override {
        // The data bytes are appended as raw characters, so two readings match only if their bytes
        // are identical.
        events.push_back("value " + std::string(name.begin(), name.end()) + " " +
                         std::to_string(type) + " " + std::string(data.begin(), data.end()));
    }
};

/// Hands out a text cut before every line that begins with '[', the smallest pieces a source
/// may give.
class SmallestPieces final : public WineRegTextSource {
public:
    explicit SmallestPieces(std::string_view text) : rest_(text) {}
    bool NextPiece(std::string_view& piece) override {
        if (rest_.empty())
            return false;
        const size_t keyLine = rest_.find("\n[");
        // The cut falls just after the newline, so each later piece starts with '['. For example,
        // "x\n[b\n[c" gives "x\n", "[b\n" and "[c".
        const size_t cut = keyLine == std::string_view::npos ? rest_.size() : keyLine + 1;
        piece = rest_.substr(0, cut);
        rest_.remove_prefix(cut);
        return true;
    }

private:
    std::string_view rest_;
};

TEST(WineRegistryFormat, ATextReadInPiecesReadsAsTheWholeText) {
    const std::string head = "WINE REGISTRY Version 2\n\n";
    // The texts cover a hex value cut by a key, a continuation into the next line, a bad key, a
    // file that ends inside CRLF hex, a signature with no newline and an empty text.
    const std::string texts[] = {
        std::string(kWineWritten),
        "",
        "[A] 1\n\"v\"=\"1\"\n",
        head + "[A] 1\n\"v\"=hex:01,\\\n[B] 1\n\"w\"=\"2\"\n",
        head + "[A] 1\n\"v\"=hex:01,\\\n  02\n[B] 1\n#link\n[C 1\n\"x\"=\"1\"\n",
        head + "[A] 1\r\n\"u\"=\"0\"\r\n[B] 2\r\n\"v\"=hex:01,02,\\\r\n",
        "WINE REGISTRY Version 2",
        "\n[A] 1\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        RecordingSink whole, pieces;
        std::vector<WineRegProblem> wholeProblems, pieceProblems;
        const std::vector<std::string> wholeHeader = ReadWineRegistry(text, whole, &wholeProblems);
        SmallestPieces source(text);
        const std::vector<std::string> pieceHeader =
            ReadWineRegistry(source, pieces, &pieceProblems);
        // Events, header and problems must all match the whole reading. That holds only if the
        // reader carries a partial line or a hex continuation from one piece into the next.
        EXPECT_EQ(pieces.events, whole.events);
        EXPECT_EQ(pieceHeader, wholeHeader);
        ASSERT_EQ(pieceProblems.size(), wholeProblems.size());
        for (size_t i = 0; i < wholeProblems.size(); ++i) {
            EXPECT_EQ(pieceProblems[i].line, wholeProblems[i].line);
            EXPECT_EQ(pieceProblems[i].reason, wholeProblems[i].reason);
        }
    }
}

TEST(WineRegistryFormat, AHiveFileLargerThanAPieceLoadsAsItsWholeText) {
    // Many keys, and one section (a large binary value) longer than the pieces a hive file is
    // read in: the hive holds what the whole text gives.
    std::string text = std::string(kWineRegistrySignature) + "\n\n";
    // The 30 top keys each have 1000 subkeys. App3 also gets a binary value of 600000 bytes plus
    // the closing 00, so 600001, wrapped every 25 bytes.
    for (int a = 0; a < 30; ++a) {
        text += "[App" + std::to_string(a) + "] 1700000000\n";
        if (a == 3) {
            text += "\"Large\"=hex:";
            for (int i = 0; i < 600000; ++i) {
                char byte[8];
                // "%02x," takes 3 characters and the NUL, which fits in 8. (i * 7) & 0xFF varies
                // the bytes.
                std::snprintf(byte, sizeof byte, "%02x,", (i * 7) & 0xFF);
                text += byte;
                if (i % 25 == 24)
                    text += "\\\n  ";
            }
            text += "00\n";
        }
        for (int b = 0; b < 1000; ++b)
            text += "[App" + std::to_string(a) + "\\\\Key" + std::to_string(b) +
                    "] 1700000000\n\"Path\"=\"C:\\\\x" + std::to_string(b) + "\"\n";
    }
    // The text must be over 3u << 20 = 3145728 bytes, so the large section is longer than one
    // piece.
    ASSERT_GT(text.size(), 3u << 20);
    const std::unique_ptr<RegNode> whole = LoadRegistryTree(text, 1, nullptr, nullptr);
    const std::vector<std::string> header{std::string(kWineRegistrySignature)};

    // mkdtemp fills in the X's and creates a new folder, which is removed at the end of the test.
    char folder[] = "/tmp/lmx-hive-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/system.reg";
    std::ofstream(path, std::ios::binary) << text;
    RegistryHive hive(path, u"REGISTRY\\Machine");
    RegNode* root = hive.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(hive.Header(), header);
    EXPECT_EQ(root->Children().size(), 30u);
    EXPECT_EQ(root->FindChild(u"app3")->FindValue(u"large")->data.size(), 600001u);
    // The hive read from the file must write out exactly what the tree loaded from the whole text
    // writes.
    EXPECT_TRUE(SerializeRegistryTree(*root, header) == SerializeRegistryTree(*whole, header));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace platform::host
