// The telemetry data file.
#include "companion/device_json.h"

#include "companion/html.h"
#include "companion/page_data.h"
#include "companion/page_file.h"
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/settings.h"
#include "gui/core/text_util.h"
#include "platform/files.h"
#include "platform/machine_info.h"
#include "platform/registry.h"
#include "platform/volume.h"

#include <cmath>
#include <new>

namespace lmx::companion {
namespace {

constexpr std::string_view kNet4ClientKey =
    "Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client";
constexpr double kBytesPerMB = 1048576.0;
/// The disk size unit of the telemetry text (not 1,048,576).
constexpr double kDiskUnitBytes = 1050000.0;

bool HasNet4Client() {
    platform::RegKey key;
    if (platform::RegOpenKey(platform::kHkeyLocalMachine, kNet4ClientKey,
                             platform::kKeyRead | platform::kKeyWow64_64Key,
                             key) != platform::kSuccess)
        return false;
    uint8_t data[16] = {};
    uint32_t size = sizeof data;
    uint32_t type = 0;
    if (platform::RegQueryValue(key, "Install", &type, data, &size) != platform::kSuccess ||
        type != 4 || size < 2)
        return false;
    // Only the two low-order bytes count, as lmx4 reads the value.
    return data[0] + 256 * data[1] > 0;
}

struct FieldView {
    const char* field;
    const char* name;
    std::string value;
};

std::vector<FieldView> Fields(const TelemetryFields& fields) {
    return {
        {"01", ".NET Framework 4 client profile installed", fields.hasNet4Client ? "1" : "0"},
        {"02", "Physical memory (MB)", std::to_string(fields.memoryMB)},
        {"03", "Processor address width (bits)", std::to_string(fields.osBitness)},
        {"04", "Size of the Windows drive (units of 1,050,000 bytes)",
         std::to_string(fields.systemDiskSize)},
        {"05", "Last measured internet speed (Mbit/s)", std::to_string(fields.internetSpeedMbps)},
    };
}

} // namespace

std::string TelemetryText(const TelemetryFields& fields) {
    std::string text;
    for (const FieldView& field : Fields(fields))
        text += std::string(field.field) + ":" + field.value + ";";
    return text;
}

std::string DeviceJson(const TelemetryFields& fields) {
    std::string json = "{\n  \"telemetry\": ";
    AppendJsonString(json, TelemetryText(fields));
    json += ",\n  \"fields\": [";
    bool first = true;
    for (const FieldView& field : Fields(fields)) {
        json += first ? "\n    {\"field\": " : ",\n    {\"field\": ";
        first = false;
        AppendJsonString(json, field.field);
        json += ", \"name\": ";
        AppendJsonString(json, field.name);
        json += ", \"value\": ";
        AppendJsonString(json, field.value);
        json += "}";
    }
    json += "\n  ]\n}\n";
    return json;
}

TelemetryFields ReadTelemetryFields() noexcept {
    TelemetryFields fields;
    try {
        fields.hasNet4Client = HasNet4Client();
        if (uint64_t bytes = 0; platform::GetTotalPhysicalMemory(bytes) == platform::kSuccess)
            fields.memoryMB = static_cast<uint32_t>(std::llround(bytes / kBytesPerMB));
        if (uint32_t bits = 0; platform::GetProcessorAddressWidth(bits) == platform::kSuccess)
            fields.osBitness = bits;
        std::string windows;
        platform::DiskSpace space;
        if (platform::GetWindowsFolder(windows) == platform::kSuccess &&
            platform::GetDiskSpace(windows, space) == platform::kSuccess)
            fields.systemDiskSize =
                static_cast<uint32_t>(std::llround(space.totalBytes / kDiskUnitBytes));
        int32_t speed = 0;
        if (ParseWholeNumber(ReadSetup(kSpeedKey, "", PathOf(files::kVariablesIni)), speed) &&
            speed > 0)
            fields.internetSpeedMbps = speed;
    } catch (const std::bad_alloc&) {
    }
    return fields;
}

void WriteDeviceJson() noexcept {
    try {
        (void)PutFileInPlace(PathOf(files::kDeviceJson), DeviceJson(ReadTelemetryFields()));
    } catch (const std::bad_alloc&) {
    }
}

} // namespace lmx::companion
