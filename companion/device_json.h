// "device.json": the telemetry data lmx4 sends with its web requests, field by field with its
// name and value, so the options window's "Show telemetry data..." shows exactly what is sent.
// The text is lmx4's own (classSystemInformation::URLString), and the fields are read from that
// text, so the file cannot tell anything but what goes out.
#pragma once

#include <string>

namespace lmx {
class classSystemInformation;
}

namespace lmx::companion {

/// The JSON document of a machine's telemetry: the text, then its fields "01" to "05" with
/// their names and values.
std::string DeviceJson(const classSystemInformation& machine);
/// Writes device.json of this machine, read now, into the tools folder.
void WriteDeviceJson() noexcept;

} // namespace lmx::companion
