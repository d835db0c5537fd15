// The firewall block's address list, and the telemetry data as "device.json" shows it.
#include "companion/device_json.h"
#include "companion/firewall_block.h"
#include "companion/page_data.h"
#include "gui/online/system_information.h"
#include "tests/companion/companion_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace lmx::companion::testing {
namespace {

// Five lines are taken and nine rejected out of sixteen, so the comment line and the blank line
// are skipped without counting as rejected.
TEST(BlockList, TakesAddressesAndNetworksAndNothingElse) {
    size_t rejected = 0;
    const std::vector<std::string> addresses = ParseBlockList("# tracking servers\r\n"
                                                              "203.0.113.7\r\n"
                                                              "  198.51.100.0/24  \r\n"
                                                              "\r\n"
                                                              "2001:db8::1\n"
                                                              "2001:db8:0:0:0:0:0:2/128\n"
                                                              "::1\n"
                                                              "256.1.1.1\n"
                                                              "10.0.0.0/33\n"
                                                              "1.2.3\n"
                                                              "01.2.3.4\n"
                                                              "2001:db8:::1\n"
                                                              "1.2.3.4,5.6.7.8\n"
                                                              "1.2.3.4; del *\n"
                                                              "host.example.com\n"
                                                              "*\n",
                                                              rejected);
    // Surrounding spaces are trimmed, and the accepted entries keep the order of the input.
    EXPECT_EQ(addresses, (std::vector<std::string>{"203.0.113.7", "198.51.100.0/24", "2001:db8::1",
                                                   "2001:db8:0:0:0:0:0:2/128", "::1"}));
    // Every rejected line is shown here: bad octets or prefix lengths, too few parts, a leading
    // zero, a triple colon, lists, trailing text, host names and wildcards.
    EXPECT_EQ(rejected, 9u);
}

using Telemetry = CompanionTest;

TEST_F(Telemetry, JsonShowsTheTextAndItsFiveNamedFields) {
    classSystemInformation machine;
    machine.hasNet4Client = true;
    machine.memoryMB = 4096;
    machine.osBitness = 64;
    machine.systemDiskSize = 238;
    WriteSetup(kSpeedKey, "12", ToolsFile("variables.ini"));
    // The text holds fields 01 to 05 in order, each as "field:value;". Field 05 is the speed read
    // from kSpeedKey in variables.ini, so "12" appears as "05:12;".
    const std::string json = DeviceJson(machine);
    EXPECT_NE(json.find("\"telemetry\": \"01:1;02:4096;03:64;04:238;05:12;\""), std::string::npos)
        << json;
    for (const char* field :
         {"{\"field\": \"01\", \"name\": \".NET Framework 4 client profile installed\", "
          "\"value\": \"1\"}",
          "{\"field\": \"02\", \"name\": \"Physical memory (MB)\", \"value\": \"4096\"}",
          "\"value\": \"64\"}", "\"value\": \"238\"}", "\"value\": \"12\"}"})
        EXPECT_NE(json.find(field), std::string::npos) << field;
}

// device.json, as the companion writes it, holds the very text lmx4 sends from the same
// machine, also where a speed text lies at the edges of reading and rounding.
TEST_F(Telemetry, DeviceJsonHoldsTheTextLmx4Sends) {
    // Each speed text is written before the JSON is made. The expected value is never spelled out;
    // it is whatever lmx4's own text builder yields, so both sides must read and round the text
    // alike.
    for (const char* speed : {"", "12.5", "13.5", "-3", "1e1", " 7.49 ", "fast"}) {
        WriteSetup(kSpeedKey, speed, ToolsFile("variables.ini"));
        WriteDeviceJson();
        const std::string json = ReadBytes(ToolsFile("device.json"));
        // The text of a freshly made classSystemInformation is taken as what lmx4 sends from this
        // machine.
        const std::string sent = classSystemInformation().URLString();
        constexpr std::string_view kStart = "\"telemetry\": \"";
        const size_t start = json.find(kStart);
        ASSERT_NE(start, std::string::npos) << json;
        // The telemetry text runs from just after the opening quote to the next quote, so it must
        // hold no quote of its own.
        const size_t textStart = start + kStart.size();
        EXPECT_EQ(json.substr(textStart, json.find('"', textStart) - textStart), sent)
            << "speed text: " << speed;
        // Each field of the text is listed with its value.
        for (size_t at = 0; at < sent.size(); at = sent.find(';', at) + 1) {
            // Each "field:value;" pair is walked in turn. For "01:1;02:4096;" the first pass has
            // colon 2 and expects an entry starting {"field": "01" that ends with "value": "1"},
            // and the next pass starts at 5.
            const size_t colon = sent.find(':', at);
            const std::string listed = "{\"field\": \"" + sent.substr(at, colon - at) + "\"";
            const std::string value =
                "\"value\": \"" + sent.substr(colon + 1, sent.find(';', at) - colon - 1) + "\"}";
            const size_t entry = json.find(listed);
            ASSERT_NE(entry, std::string::npos) << listed << json;
            // The entry runs to its first closing brace, so the value must be its last member.
            const std::string listing = json.substr(entry, json.find('}', entry) + 1 - entry);
            EXPECT_TRUE(listing.ends_with(value)) << listing;
        }
    }
}

} // namespace
} // namespace lmx::companion::testing
