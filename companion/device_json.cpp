// The telemetry data file.
#include "companion/device_json.h"

#include "companion/html.h"
#include "companion/page_file.h"
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/online/system_information.h"

#include <new>
#include <string_view>
#include <utility>

namespace lmx::companion {
namespace {

/// The names of the fields of the telemetry text, by field number.
constexpr std::pair<std::string_view, std::string_view> kFieldNames[] = {
    {"01", ".NET Framework 4 client profile installed"},
    {"02", "Physical memory (MB)"},
    {"03", "Processor address width (bits)"},
    {"04", "Size of the Windows drive (units of 1,050,000 bytes)"},
    {"05", "Last measured internet speed (Mbit/s)"},
};

// Linear search of the table; a field number not in it gets an empty name, which AppendJsonString
// writes as "".
std::string_view FieldName(std::string_view field) {
    for (const auto& [number, name] : kFieldNames)
        if (number == field)
            return name;
    return {};
}

} // namespace

std::string DeviceJson(const classSystemInformation& machine) {
    const std::string text = machine.URLString();
    std::string json = "{\n  \"telemetry\": ";
    AppendJsonString(json, text);
    json += ",\n  \"fields\": [";
    // The text is "NN:value;" field after field.
    bool first = true;
    // For "01:1;02:64;" the items are "01:1" and "02:64". After the last ';', at equals the text's
    // size and the loop ends, so a trailing ';' adds no empty item. A ";;" inside the text gives
    // an item whose field, name and value are all empty.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view item = std::string_view(text).substr(at, end - at);
        at = end + 1;
        const size_t colon = item.find(':');
        const std::string_view field = item.substr(0, colon);
        // An item without ':' is all field and gets an empty value.
        const std::string_view value =
            colon == std::string_view::npos ? std::string_view() : item.substr(colon + 1);
        // A comma goes before every item but the first, so an empty text gives an empty "fields"
        // array.
        json += first ? "\n    {\"field\": " : ",\n    {\"field\": ";
        first = false;
        AppendJsonString(json, field);
        json += ", \"name\": ";
        AppendJsonString(json, FieldName(field));
        json += ", \"value\": ";
        AppendJsonString(json, value);
        json += "}";
    }
    json += "\n  ]\n}\n";
    return json;
}

void WriteDeviceJson() noexcept {
    // Out of memory loses only this write, and the outcome of PutFileInPlace is not checked.
    try {
        (void)PutFileInPlace(PathOf(files::kDeviceJson), DeviceJson(classSystemInformation()));
    } catch (const std::bad_alloc&) {
    }
}

} // namespace lmx::companion
