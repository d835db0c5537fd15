// Tests of the wildcard matcher, the fixed mask and name lists and the scope mask of a run.
#include "defrag/masks.h"
#include "tests/defrag/reference_match_mask.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace zendrel {
namespace {

// Makes a printable form for failure messages, keeping ASCII and turning every other unit into
// '#'.
std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out += c < 0x80 ? static_cast<char>(c) : '#';
    }
    return out;
}

TEST(MasksTest, MatchMaskCases) {
    struct Case {
        std::u16string_view name;
        std::u16string_view mask;
        bool matched;
    };
    // Each case is a full name, a mask and the expected result; the comments inside mark the rules
    // that each group covers.
    const Case cases[] = {
        {uR"(c:\windows\Fonts\arial.ttf)", uR"(?:\WINDOWS\Fonts\*)", true},
        {uR"(C:\WINDOWS\Fonts)", uR"(?:\WINDOWS\Fonts\*)", false}, // the mask needs the backslash
        {uR"(C:\Data\backup.BAK)", u"*.bak", true},
        {uR"(C:\Data\backup.bak.txt)", u"*.bak", false},
        {uR"(C:\BootAuth1.sys)", uR"(?:\BootAuth?.sys)", true},
        {uR"(C:\BootAuth12.sys)", uR"(?:\BootAuth?.sys)", false},
        {uR"(C:\x\y\Installshield Installation Information\setup.ini)",
         uR"(?:\*\Installshield Installation Information\*)", true},
        {uR"(C:\a)", uR"(?:\a**)", true}, // only stars left in the mask
        {uR"(C:\a)", uR"(?:\a*?)", false},
        // Only A to Z are folded.
        {u"\u00C9", u"\u00E9", false},
        {u"\u00C9T\u00C9", u"\u00C9t\u00C9", true},
        {u"[", u"{", false},
        {u"ABC", u"abc", true},
        // A "*" in the name is taken as that character when the mask has one there.
        {u"a*", u"a*", true},
        {u"a*b", u"a*", false},
        {u"ab", u"a*", true},
        {u"a**", u"a*", false},
        {u"a***", u"a**", false},
        {u"ab**", u"a**", true},
        {u"*", u"*", true},
        {u"*x", u"*", true}, // a mask of one "*" matches anything
        {u"**", u"*?", true},
        // Empty names and masks.
        {u"", u"*", true},
        {u"", u"**", true},
        {u"", u"", true},
        {u"", u"?", false},
        {u"x", u"", false},
        {u"abc", u"a?c", true},
        {u"ac", u"a?c", false},
        {u"abcabd", u"*abd", true},
        {u"abcab", u"*ab*d", false},
    };
    // Each case goes to both matchers. The backtracking one answers an optional that is empty when
    // it runs out of its million steps, and an empty answer compares unequal to either result, so
    // every case must finish within the limit.
    for (const Case& c : cases) {
        EXPECT_EQ(MatchMask(c.name, c.mask), c.matched)
            << Narrow(c.name) << " against " << Narrow(c.mask);
        EXPECT_EQ(BacktrackingMatcher(c.name, c.mask, 1000000).Match(), c.matched)
            << Narrow(c.name) << " against " << Narrow(c.mask);
    }
    // A name with no text never matches, not even "*", and a mask with no text matches nothing.
    // The WideText overload folds case like the view one.
    EXPECT_FALSE(MatchMask(WideText(), u"*"));
    EXPECT_FALSE(MatchMask(WideText::Make(u"a"), WideText()));
    EXPECT_TRUE(MatchMask(WideText::Make(u"a"), WideText::Make(u"A")));
}

// Fuzzes MatchMask against the backtracking reference on random names and masks.
TEST(MasksTest, MatchMaskAgreesWithBacktracking) {
    std::mt19937 random(11);
    // Wildcard characters also appear in names, and É with é checks that folding stays within A to
    // Z.
    const char16_t alphabet[] = {u'a', u'A', u'b', u'*', u'?', u'\u00C9', u'\u00E9'};
    // A random text of 0 to maxLength units drawn from the alphabet.
    const auto text = [&](std::size_t maxLength) {
        std::u16string s(random() % (maxLength + 1), u' ');
        for (char16_t& c : s) {
            c = alphabet[random() % std::size(alphabet)];
        }
        return s;
    };
    int compared = 0;
    for (int round = 0; round < 40000; ++round) {
        const std::u16string name = text(10);
        std::u16string mask = text(7);
        // An even round takes a prefix of the name, a star and up to 3 random units, for example
        // "aAb" giving "aA*?".
        if (round % 2 == 0) { // masks shaped from the name match more often
            mask = name.substr(0, random() % (name.size() + 1)) + u"*" + text(3);
        }
        // With a budget of 200000 steps, an empty answer means the reference gave up; that round
        // is skipped.
        const std::optional<bool> expected = BacktrackingMatcher(name, mask, 200000).Match();
        if (expected) {
            ++compared;
            ASSERT_EQ(MatchMask(name, mask), *expected)
                << Narrow(name) << " against " << Narrow(mask);
        }
    }
    // Requires that at most 1000 of the 40000 rounds are skipped, so the comparison covers nearly
    // all of them.
    EXPECT_GT(compared, 39000);
}

TEST(MasksTest, PathologicalMasksStayFast) {
    // Plain backtracking needs about n^5 steps here; the matcher stays within n x m.
    const std::u16string as(20000, u'a');
    EXPECT_FALSE(MatchMask(as, u"*a*a*a*a*b"));
    EXPECT_TRUE(MatchMask(as + u"b", u"*a*a*a*a*b"));
    // Twenty-one stars on 20000 units, which the matcher must answer in bounded time.
    EXPECT_FALSE(MatchMask(as, u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b")); // 21 stars
    // Forty stars in a row act as one star: the name has no "b" but does end in "a".
    std::u16string stars(40, u'*');
    EXPECT_FALSE(MatchMask(as, stars + u"b"));
    EXPECT_TRUE(MatchMask(as, stars + u"a"));
}

// The sizes and the entries at chosen positions pin the content and order of each fixed list.
TEST(MasksTest, FixedLists) {
    ASSERT_EQ(SpaceHogMasks().size(), 52u);
    EXPECT_EQ(SpaceHogMasks().front(), uR"(?:\$RECYCLE.BIN\*)");
    EXPECT_EQ(SpaceHogMasks()[24], uR"(?:\*\Installshield Installation Information\*)");
    EXPECT_EQ(SpaceHogMasks()[28], u"*.7z");
    EXPECT_EQ(SpaceHogMasks().back(), u"*.zip");
    ASSERT_EQ(UnmovableMasks().size(), 5u);
    EXPECT_EQ(UnmovableMasks().front(), uR"(*\safeboot.fs)");
    EXPECT_EQ(UnmovableMasks().back(), uR"(*\Gobackio.bin)");

    struct Case {
        std::u16string_view text;
        MaskList list;
        // Selects EqualsAnyName for whole-name lists and MatchesAnyMask for mask lists.
        bool byName; // whole-name comparison instead of masks
        bool found;
    };
    const Case cases[] = {
        {uR"(C:\$Recycle.Bin\S-1-5-21\$R0.doc)", SpaceHogMasks(), false, true},
        {uR"(C:\WINDOWS\$NtUninstallKB123$\x.dll)", SpaceHogMasks(), false, true},
        {uR"(E:\Music\song.MP3)", SpaceHogMasks(), false, true},
        {uR"(C:\a.z)", SpaceHogMasks(), false, true},
        {uR"(C:\WINDOWS\system32\config\SYSTEM.LOG)", SpaceHogMasks(), false, true},
        {uR"(C:\WINDOWS\system32\config\SYSTEM)", SpaceHogMasks(), false, false},
        {uR"(C:\WINDOWS\Installer)", SpaceHogMasks(), false, false},
        {uR"(C:\BOOTWIZ\boot.dat)", UnmovableMasks(), false, true},
        {uR"(C:\BOOTWIZ)", UnmovableMasks(), false, false},
        {uR"(D:\SafeBoot.FS)", UnmovableMasks(), false, true},
        {uR"(C:\dir\bootwiz.sys)", UnmovableMasks(), false, false},
        {u"$badclus", UnmovableNames(), true, true},
        {u"$BadClus:$Bad:$DATA", UnmovableNames(), true, true},
        {u"$BadClus:$Bad", UnmovableNames(), true, false},
        {u"DEFRAG.TXT", ControlFileNames(), true, true},
        {u"DefragRs.txt", ControlFileNames(), true, true},
        {u"defrag.txt.bak", ControlFileNames(), true, false},
    };
    for (const Case& c : cases) {
        const WideText text = WideText::Make(c.text);
        const bool found = c.byName ? EqualsAnyName(text, c.list) : MatchesAnyMask(text, c.list);
        EXPECT_EQ(found, c.found) << Narrow(c.text);
    }
    // A name with no text is found in no list.
    EXPECT_FALSE(MatchesAnyMask(WideText(), SpaceHogMasks()));
    EXPECT_FALSE(EqualsAnyName(WideText(), ControlFileNames()));

    // kMftMask matches only the bare $MFT path, not its streams and not $MFTMirr.
    EXPECT_TRUE(MatchMask(uR"(C:\$MFT)", kMftMask));
    EXPECT_FALSE(MatchMask(uR"(C:\$MFT::$BITMAP)", kMftMask));
    EXPECT_FALSE(MatchMask(uR"(C:\$MFTMirr)", kMftMask));
}

// ScopeMask turns a drive such as "C:" or "C:\" into its lowered letter plus ":\*". Any other
// target keeps its case and gains a trailing star, while here a target that already holds a
// wildcard comes back unchanged.
TEST(MasksTest, ScopeMask) {
    struct Case {
        std::u16string_view target;
        std::u16string_view mask;
    };
    const Case cases[] = {
        {u"C:", uR"(c:\*)"},
        {uR"(C:\)", uR"(c:\*)"},
        {u"d:", uR"(d:\*)"},
        {u"\u00C9:", u"\u00C9:\\*"}, // only A to Z are lowered
        {uR"(C:\Windows)", uR"(C:\Windows*)"},
        {uR"(C:\WINDOWS\system32\config\SYSTEM)", uR"(C:\WINDOWS\system32\config\SYSTEM*)"},
        {uR"(C:\dir\*.dat)", uR"(C:\dir\*.dat)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScopeMask(c.target).View(), c.mask) << Narrow(c.target);
    }

    // The trailing star brings in SYSTEM.LOG and SYSTEM's stream names as well as SYSTEM itself,
    // but not a sibling such as SOFTWARE or the same path on another drive.
    const WideText system = ScopeMask(uR"(C:\WINDOWS\system32\config\SYSTEM)");
    const struct {
        std::u16string_view path;
        bool inScope;
    } paths[] = {
        {uR"(c:\windows\system32\config\system)", true},
        {uR"(C:\WINDOWS\system32\config\SYSTEM.LOG)", true},
        {uR"(C:\WINDOWS\system32\config\SYSTEM:Zone.Identifier:$DATA)", true},
        {uR"(C:\WINDOWS\system32\config\SOFTWARE)", false},
        {uR"(D:\WINDOWS\system32\config\SYSTEM)", false},
    };
    for (const auto& p : paths) {
        EXPECT_EQ(MatchMask(WideText::Make(p.path), system), p.inScope) << Narrow(p.path);
    }
    // A drive's scope covers every path on that drive and none on another.
    EXPECT_TRUE(MatchMask(WideText::Make(uR"(C:\a\b)"), ScopeMask(u"C:")));
    EXPECT_FALSE(MatchMask(WideText::Make(uR"(D:\a\b)"), ScopeMask(u"C:")));
}

} // namespace
} // namespace zendrel
