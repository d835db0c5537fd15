// The decoration query, the telemetry text, the host of an address and the opening of links.
#include "online_fixture.h"

#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/options.h"
#include "gui/core/settings.h"
#include "gui/online/system_information.h"
#include "gui/online/web_request.h"
#include "gui/repair/rollback.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <regex>

namespace lmx::testing {
namespace {

// This fixture builds the query that DecorateUrl is expected to append on this test machine.
class DecorationTest : public OnlineTest {
protected:
    /// The query of this test machine, with the given telemetry text.
    static std::string Query(const std::string& telemetry) {
        // The fields are version, lang, program, w, the machine's uniqid, the telemetry text as s,
        // and ul, in that order.
        return "version=4.0.325&lang=cze&program=lmx4&w=0&u=" + GetUniqid() + "&s=" + telemetry +
               "&ul=cze";
    }
};

// A bare address gets '?' and one that already has a query gets '&'. The extra text comes before
// the decoration, followed by '&'.
TEST_F(DecorationTest, QueryFollowsTheAddressOrItsQueryAndTheExtraTextComesFirst) {
    // Without consent the s field is empty.
    Options().telemetry_allowed().value(false);
    struct Case {
        std::string address, extra, expectedBeforeQuery;
    };
    const Case cases[] = {
        {"https://www.lumavex.com/page", "", "https://www.lumavex.com/page?"},
        {"https://www.lumavex.com/buy.php?from=program&direct=1", "",
         "https://www.lumavex.com/buy.php?from=program&direct=1&"},
        {"https://alt.lumavex.com/check", "lbd=www.lumavex.com",
         "https://alt.lumavex.com/check?lbd=www.lumavex.com&"},
        {"https://alt.lumavex.com/check?x=1", "lbd=www.lumavex.com",
         "https://alt.lumavex.com/check?x=1&lbd=www.lumavex.com&"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecorateUrl(c.address, c.extra), c.expectedBeforeQuery + Query("")) << c.address;
}

TEST_F(DecorationTest, MachineDescriptionGoesOutOnlyWithConsent) {
    Options().telemetry_allowed().value(true);
    const std::string telemetry = classSystemInformation().URLString();
    // The fields 01 to 05 are: a 0 or 1 flag, a positive number with no leading zero, the bitness
    // 32 or 64, a number, and 05:0 because this test writes no measured speed.
    EXPECT_TRUE(std::regex_match(telemetry,
                                 std::regex("01:[01];02:[1-9][0-9]*;03:(32|64);04:[0-9]+;05:0;")))
        << telemetry;
    EXPECT_EQ(DecorateUrl("https://a.example/x", ""), "https://a.example/x?" + Query(telemetry));

    Options().telemetry_allowed().value(false);
    EXPECT_EQ(DecorateUrl("https://a.example/x", ""), "https://a.example/x?" + Query(""));
}

// The lang field comes from config.ini and the ul field from setup.ini's user_language, which is
// percent-encoded.
TEST_F(DecorationTest, ValuesAQueryCannotCarryArePercentEncoded) {
    WriteMain(PathOf(files::kConfigIni), "language", "de_DE");
    WriteSetup("user_language", "en US&x=1#");
    const std::string decorated = DecorateUrl("https://a.example/x", "");
    EXPECT_NE(decorated.find("&lang=de_DE&"), std::string::npos) << decorated;
    EXPECT_EQ(decorated.substr(decorated.find("&ul=")), "&ul=en%20US%26x%3D1%23");

    // Letters, digits and . : ; are kept. '+', '=', '%', control characters, each UTF-8 byte and
    // NUL become %XX in upper-case hex.
    const std::pair<std::string, std::string> cases[] = {
        {"01:1;02:4096;03:64;04:238;05:12;", "01:1;02:4096;03:64;04:238;05:12;"},
        {"4.0.325", "4.0.325"},
        {"localhost:8443", "localhost:8443"},
        {"a+b=c%", "a%2Bb%3Dc%25"},
        {"\xc4\x8d\t\r\n", "%C4%8D%09%0D%0A"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& [value, encoded] : cases)
        EXPECT_EQ(EncodeQueryValue(value), encoded) << value;
}

// The telemetry fields follow the machine's fields in order, and the speed is read from
// variables.ini.
TEST_F(DecorationTest, TelemetryTextOfTheExampleMachine) {
    classSystemInformation machine;
    machine.hasNet4Client = true;
    machine.memoryMB = 4096;
    machine.osBitness = 64;
    machine.systemDiskSize = 238;
    WriteMain(ToolsFile("variables.ini"), "last_internet_speed_mbps", "12");
    EXPECT_EQ(machine.URLString(), "01:1;02:4096;03:64;04:238;05:12;");
}

// Surrounding spaces are trimmed, and an exponent or one leading '+' is allowed. 12.5 gives 12 and
// 13.5 gives 14. A comma, trailing text, nan, inf, an empty text, a bare sign or a value too large
// each give 0.
TEST_F(DecorationTest, MeasuredSpeedIsRoundedHalvesToEvenAndNonsenseIsZero) {
    const std::pair<std::string, std::string> cases[] = {
        {"12.5", "05:12;"},  {"13.5", "05:14;"}, {" 7.49 ", "05:7;"}, {"0.5", "05:0;"},
        {"1e3", "05:1000;"}, {"+3", "05:3;"},    {"", "05:0;"},       {"fast", "05:0;"},
        {"12,5", "05:0;"},   {"12.5x", "05:0;"}, {"nan", "05:0;"},    {"inf", "05:0;"},
        {"1e300", "05:0;"},  {"+-3", "05:0;"},   {"-", "05:0;"},      {"99999999999", "05:0;"},
    };
    for (const auto& [text, field] : cases) {
        WriteMain(ToolsFile("variables.ini"), "last_internet_speed_mbps", text);
        const std::string telemetry = classSystemInformation().URLString();
        EXPECT_EQ(telemetry.substr(telemetry.find("05:")), field) << "speed text: " << text;
    }
}

// This writes the Install DWORD as 1 and then as 0 in the 64-bit view and reads it back as the 01
// field. Afterwards it restores the earlier value, or deletes the value if there was none.
TEST_F(DecorationTest, DotNet4ClientValueIsReported) {
    constexpr char kKey[] = "Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client";
    classRegValue before;
    const bool hadValue = before.Load(platform::kHkeyLocalMachine, kKey, "Install");
    for (const uint32_t install : {1u, 0u}) {
        platform::RegKey key;
        ASSERT_EQ(platform::RegCreateKey(platform::kHkeyLocalMachine, kKey,
                                         platform::kKeyAllAccess | platform::kKeyWow64_64Key, key),
                  platform::kSuccess);
        ASSERT_EQ(platform::RegSetValue(key, "Install", platform::kRegDword,
                                        reinterpret_cast<const uint8_t*>(&install), 4),
                  platform::kSuccess);
        key = platform::RegKey();
        EXPECT_EQ(classSystemInformation().URLString().substr(0, 5), install ? "01:1;" : "01:0;");
    }
    if (hadValue) {
        EXPECT_TRUE(before.WriteToRegistry());
    } else {
        platform::RegKey key;
        ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine, kKey,
                                       platform::kKeyAllAccess | platform::kKeyWow64_64Key, key),
                  platform::kSuccess);
        EXPECT_EQ(platform::RegDeleteValue(key, "Install"), platform::kSuccess);
    }
}

// Drive 'Q' is taken to be absent and gives 0.
TEST_F(DecorationTest, DriveSizeOfTheWindowsDriveAndOfAMissingOne) {
    EXPECT_EQ(GetSystemDiskSize('Q'), 0);
    EXPECT_GT(GetSystemDiskSize('C'), 0);
}

TEST(SystemInformationTest, IdentityOfTheProgram) {
    EXPECT_EQ(GetProgramVersion(), "4.0.325");
    EXPECT_EQ(GetProgramRevision(), "325");
    EXPECT_EQ(GetProgramTitle(), "lmx4");
    EXPECT_EQ(GetExeName(), "gui_online_tests");
    EXPECT_EQ(GetOsBitness(), "64");
}

// Spaces around the address and after the scheme are ignored. The host must be followed by '/' or
// '?'. No scheme, no path, an empty host or a doubled slash after the host give "unknown".
TEST(UrlHostTest, HostOfAnAddress) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://www.lumavex.com/update.php?x=1", "www.lumavex.com"},
        {"https://www.lumavex.com?version=4.0.325", "www.lumavex.com"},
        {"http://127.0.0.1:8443/", "127.0.0.1:8443"},
        {" https:// www.lumavex.com/a ", "www.lumavex.com"},
        {"https://www.lumavex.com", "unknown"},
        {"www.lumavex.com/page", "unknown"},
        {"https://a.example//b/c", "unknown"},
        {"https://", "unknown"},
        {"", "unknown"},
    };
    for (const auto& [address, host] : cases)
        EXPECT_EQ(GetUrlHost(address), host) << address;
}

// The opener's return value is logged as "OpenLink.3 - 42". An undecorated link logs a decorated
// url equal to its input.
TEST_F(DecorationTest, OpenLinkHandsTheOpenerTheAddressDecoratedOrNot) {
    std::vector<std::string> opened;
    OnlineSeamsOf().shellOpen = [&](const std::string& address) -> intptr_t {
        opened.push_back(address);
        return 42;
    };
    OpenLink("https://www.lumavex.com/", false);
    OpenLink("https://www.lumavex.com/", true);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "https://www.lumavex.com/");
    EXPECT_EQ(opened[1], DecorateUrl("https://www.lumavex.com/", ""));
    EXPECT_EQ(
        RunLogFrom("OpenLink input url: https://www.lumavex.com/"),
        (std::vector<std::string>{"OpenLink input url: https://www.lumavex.com/",
                                  "OpenLink decorated url: https://www.lumavex.com/",
                                  "OpenLink.3 - 42", "OpenLink input url: https://www.lumavex.com/",
                                  "OpenLink decorated url: " + opened[1], "OpenLink.3 - 42"}));
}

} // namespace
} // namespace lmx::testing
