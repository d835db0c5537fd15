// The language files of data/languages, read as the program reads them: through the profile
// functions, which on the Windows build are Windows' own (under Wine). Every text key the
// program looks up must have a text in every language, with the placeholders the callers fill.
#include "gui/core/text_keys.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using lmx::text_keys::kAllTextKeys;

constexpr std::string_view kLanguageCodes[] = {"cze", "sk", "plk", "de_DE", "hu", "en_US"};
constexpr std::string_view kReferenceCode = "en_US";

/// The buffer ReadIni reads with; a text that fills it would come back cut.
constexpr uint32_t kReadBufferChars = 2048;

/// ASCII lower case: how the profile functions compare keys.
std::string Folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

/// The "%1", "%2", ... a text holds, each once.
std::set<std::string> Placeholders(std::string_view text) {
    std::set<std::string> found;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && text[i + 1] >= '0' && text[i + 1] <= '9')
            found.insert(std::string(text.substr(i, 2)));
    }
    return found;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines)
        joined += line + "\n";
    return joined;
}

TEST(TextKeys, AreListedOnceAndComposedKeysFollowTheirRule) {
    std::set<std::string> seen;
    for (const std::string_view key : kAllTextKeys) {
        EXPECT_FALSE(key.empty());
        EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_';
        })) << key;
        // The files find keys without regard to ASCII case, so two keys that differ only in
        // case would share one text.
        EXPECT_TRUE(seen.insert(Folded(key)).second) << key << " is listed twice";
    }
    for (size_t i = 0; i < lmx::text_keys::kWeekdayKeys.size(); ++i)
        EXPECT_EQ(lmx::text_keys::kWeekdayKeys[i], "weekday_" + std::to_string(i + 1));
    for (size_t i = 0; i < lmx::text_keys::kOptimizeErrorKeys.size(); ++i)
        EXPECT_EQ(lmx::text_keys::kOptimizeErrorKeys[i], "optimize_error" + std::to_string(i + 1));
}

class LanguageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const char* source = std::getenv("LMX_SOURCE_DIR");
        ASSERT_NE(source, nullptr) << "LMX_SOURCE_DIR names the source tree";
        // The source tree as a Windows path: its Unix path seen on drive Z:.
        folder_ = std::string("Z:") + source + "/data/languages";
        std::replace(folder_.begin(), folder_.end(), '/', '\\');
    }

    std::string PathOf(std::string_view code) const {
        return folder_ + "\\lmx4." + std::string(code) + ".txt";
    }

    /// The text of a key as GetText reads it, or "<missing>" when the key is not there.
    std::string Text(std::string_view code, std::string_view key) const {
        std::string text;
        const uint32_t length = platform::GetPrivateProfileString("Lang", key, "<missing>", text,
                                                                  kReadBufferChars, PathOf(code));
        EXPECT_LT(length, kReadBufferChars - 1) << key << " in " << code << " is cut";
        return text;
    }

    std::string Bytes(std::string_view code) const {
        platform::File file;
        if (platform::OpenForReading(PathOf(code), file) != platform::kSuccess)
            return {};
        std::string bytes;
        char buffer[4096];
        uint32_t got = 0;
        while (file.Read(buffer, sizeof buffer, got) == platform::kSuccess && got > 0)
            bytes.append(buffer, got);
        return bytes;
    }

    platform::ScratchMachine machine_; // drive Z: of the host build's Wine prefix
    std::string folder_;
};

TEST_F(LanguageFiles, AreUtf16WithAByteOrderMarkAndCrLfLineEnds) {
    // Stored so that every language displays right on any system locale.
    for (const std::string_view code : kLanguageCodes) {
        const std::string bytes = Bytes(code);
        ASSERT_GE(bytes.size(), 2u) << code << " cannot be read";
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << code << " has no UTF-16LE byte-order mark";
        EXPECT_EQ(bytes.size() % 2, 0u) << code << " ends in half a character";
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] == '\n' && bytes[i + 1] == 0) {
                ASSERT_TRUE(i >= 4 && bytes[i - 2] == '\r' && bytes[i - 1] == 0)
                    << code << ": a line ends without CR LF at byte " << i;
            }
        }
    }
}

TEST_F(LanguageFiles, HaveATextForEveryKeyWithTheEnglishPlaceholders) {
    for (const std::string_view code : kLanguageCodes) {
        std::vector<std::string> faults;
        for (const std::string_view key : kAllTextKeys) {
            const std::string text = Text(code, key);
            if (text == "<missing>")
                faults.push_back(std::string(key) + " is missing");
            else if (text.empty())
                faults.push_back(std::string(key) + " is empty");
            else if (Placeholders(text) != Placeholders(Text(kReferenceCode, key)))
                faults.push_back(std::string(key) + " has other placeholders than " +
                                 std::string(kReferenceCode) + ": " + text);
        }
        EXPECT_TRUE(faults.empty()) << "lmx4." << code << ".txt:\n" << Joined(faults);
    }
}

TEST_F(LanguageFiles, HoldOnlyTheListedKeysInSectionLang) {
    const std::set<std::string_view> listed(kAllTextKeys.begin(), kAllTextKeys.end());
    for (const std::string_view code : kLanguageCodes) {
        EXPECT_EQ(platform::GetPrivateProfileSectionNames(PathOf(code)),
                  std::vector<std::string>{"Lang"})
            << code;
        const std::vector<std::string> keys =
            platform::GetPrivateProfileKeyNames("Lang", PathOf(code));
        std::vector<std::string> faults;
        std::set<std::string> seen;
        for (const std::string& key : keys) {
            if (!listed.contains(key))
                faults.push_back(key + " is not a text key of the program");
            if (!seen.insert(Folded(key)).second)
                faults.push_back(key + " appears twice");
        }
        EXPECT_TRUE(faults.empty()) << "lmx4." << code << ".txt:\n" << Joined(faults);
        EXPECT_EQ(keys.size(), kAllTextKeys.size()) << code;
    }
}

TEST_F(LanguageFiles, NonAsciiTextsComeBackExactly) {
    // Letters of every language outside the ANSI code pages of the others, typographic quotes
    // and dashes, and the "||" line break that GetText resolves later.
    const struct {
        std::string_view code;
        std::string_view key;
        std::string_view text;
    } cases[] = {
        {"cze", "weekday_4", "Čtvrtek"},
        {"cze", "frmmain_phase_restorepoint", "Vytvářím bod obnovení systému..."},
        {"cze", "frmOptionsRange_TypeLibraries", "Knihovny typů"},
        {"cze", "saveresults_title", "%1 – výsledky kontroly"},
        {"sk", "weekday_7", "Nedeľa"},
        {"sk", "frmOptionsRange_EmptyRegistryKeys", "Prázdne kľúče registra"},
        {"plk", "weekday_3", "Środa"},
        {"plk", "frmmain_phase_defrag_run", "Optymalizowanie rejestru... %1%"},
        {"de_DE", "frmNotification_btnClose", "Schließen"},
        {"de_DE", "frmOptionsPro_DeleteRS",
         "Auch Dateien mit dem Attribut „Schreibgeschützt“ oder „System“ löschen"},
        {"hu", "weekday_1", "Hétfő"},
        {"hu", "frmOptionsRange_Fonts", "Betűtípusok"},
        {"en_US", "internet_notworking",
         "The internet connection is not working.||Please check your connection and try again."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.code, c.key), c.text) << c.key << " in " << c.code;
}

} // namespace
