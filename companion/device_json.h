// "device.json": the telemetry data lmx4 sends with its web requests, field by field with its
// name and value, so the options window's "Show telemetry data..." shows exactly what is sent.
// The text is the five fields "01:" to "05:", each value followed by ";".
#pragma once

#include <cstdint>
#include <string>

namespace lmx::companion {

struct TelemetryFields {
    bool hasNet4Client = false;
    uint32_t memoryMB = 0;
    uint32_t osBitness = 0;        ///< the processor's address width, 0 when unknown
    uint32_t systemDiskSize = 0;   ///< bytes / 1,050,000 of the Windows drive
    int32_t internetSpeedMbps = 0; ///< the last measurement, 0 when none
};

/// The telemetry text "01:..;02:..;03:..;04:..;05:..;".
std::string TelemetryText(const TelemetryFields& fields);
/// The JSON document of the fields.
std::string DeviceJson(const TelemetryFields& fields);
/// The fields of this machine, read now.
TelemetryFields ReadTelemetryFields() noexcept;
/// Writes device.json into the tools folder.
void WriteDeviceJson() noexcept;

} // namespace lmx::companion
