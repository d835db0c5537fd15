// The firewall block's address list, and the telemetry data as "device.json" shows it.
#include "companion/device_json.h"
#include "companion/firewall_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lmx::companion::testing {
namespace {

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
    EXPECT_EQ(addresses, (std::vector<std::string>{"203.0.113.7", "198.51.100.0/24", "2001:db8::1",
                                                   "2001:db8:0:0:0:0:0:2/128", "::1"}));
    EXPECT_EQ(rejected, 9u);
}

TEST(Telemetry, TextAndJsonShowTheSameFiveFields) {
    TelemetryFields fields;
    fields.hasNet4Client = true;
    fields.memoryMB = 4096;
    fields.osBitness = 64;
    fields.systemDiskSize = 238;
    fields.internetSpeedMbps = 12;
    EXPECT_EQ(TelemetryText(fields), "01:1;02:4096;03:64;04:238;05:12;");
    const std::string json = DeviceJson(fields);
    EXPECT_NE(json.find("\"telemetry\": \"01:1;02:4096;03:64;04:238;05:12;\""), std::string::npos)
        << json;
    for (const char* field :
         {"{\"field\": \"01\", \"name\": \".NET Framework 4 client profile installed\", "
          "\"value\": \"1\"}",
          "{\"field\": \"02\", \"name\": \"Physical memory (MB)\", \"value\": \"4096\"}",
          "\"value\": \"64\"}", "\"value\": \"238\"}", "\"value\": \"12\"}"})
        EXPECT_NE(json.find(field), std::string::npos) << field;
}

} // namespace
} // namespace lmx::companion::testing
