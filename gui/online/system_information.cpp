// The machine facts of the telemetry text and the program's identity (system_information.h).
#include "gui/online/system_information.h"

#include "gui/core/folders.h"
#include "gui/core/logs.h"
#include "gui/core/settings.h"
#include "gui/core/text_util.h"
#include "gui/online/web_request.h"
#include "gui/repair/rollback.h"
#include "gui/window/main_window_view.h"
#include "gui/window/program_start.h"
#include "platform/files.h"
#include "platform/machine_info.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/volume.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace lmx {
namespace {

// This is the registry key whose DWORD value "Install" must be above zero for hasNet4Client to be
// true.
constexpr std::string_view kNet4ClientKey =
    "Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client";

/// Two-digit field number, ":", the value and ";".
std::string Field(int number, int64_t value) {
    // Numbers below 10 get a leading zero, e.g. Field(3, 64) gives "03:64;". The value is written
    // in full, including a minus sign.
    return (number < 10 ? "0" : "") + std::to_string(number) + ":" + std::to_string(value) + ";";
}

} // namespace

int32_t RoundHalfEven(double value) noexcept {
    // NaN, infinities and results outside int32 all give 0, so 0 stands both for a real zero and
    // for a failure.
    if (!std::isfinite(value))
        return 0;
    // In the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(value); // the default rounding mode: halves to even
    if (rounded < std::numeric_limits<int32_t>::min() ||
        rounded > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(rounded);
}

classSystemInformation::classSystemInformation() noexcept {
    try {
        classRegValue net4;
        // A key that does not load and a zero value both leave hasNet4Client false.
        hasNet4Client = net4.Load(platform::kHkeyLocalMachine, kNet4ClientKey, "Install") &&
                        net4.value_dword() > 0;
        uint64_t memory = 0;
        // Returning here leaves memoryMB, osBitness and systemDiskSize at 0, since the later reads
        // never run.
        if (platform::GetTotalPhysicalMemory(memory) != platform::kSuccess)
            return;
        // Bytes are converted to units of 1048576, e.g. 8589934592 bytes gives 8192.
        memoryMB = RoundHalfEven(static_cast<double>(memory) / 1048576.0);
        const std::string bits = GetOsBitness();
        // A text that is not a number leaves osBitness at 0, which is also what GetOsBitness's
        // failure text "0" gives.
        std::from_chars(bits.data(), bits.data() + bits.size(), osBitness);
        std::string windows;
        // Only the first character of the Windows folder path, the drive letter, is passed on.
        if (platform::GetWindowsFolder(windows) == platform::kSuccess && !windows.empty())
            systemDiskSize = GetSystemDiskSize(windows[0]);
    } catch (...) {
        // A throw keeps the fields already read; the rest stay 0.
        LogError("classSystemInformation", OwnFailure(kFailureUnexpected));
    }
}

std::string classSystemInformation::URLString() const {
    // Field 5 is read from variables.ini and rounded at each call, not when the object is made.
    return Field(1, hasNet4Client ? 1 : 0) + Field(2, memoryMB) + Field(3, osBitness) +
           Field(4, systemDiskSize) + Field(5, RoundHalfEven(GetLastMeasuredSpeed()));
}

std::string GetOsBitness() noexcept {
    uint32_t bits = 0;
    if (platform::GetProcessorAddressWidth(bits) != platform::kSuccess)
        return "0";
    return std::to_string(bits);
}

int32_t GetSystemDiskSize(char driveLetter) noexcept {
    try {
        platform::DiskSpace space;
        if (platform::GetDiskSpace(std::string(1, driveLetter) + ":\\", space) !=
            platform::kSuccess)
            return 0;
        // For example, 105,000,000,000 total bytes divided by 1,050,000 gives 100000.
        return RoundHalfEven(static_cast<double>(space.totalBytes) / 1050000.0);
    } catch (...) {
        return 0;
    }
}

std::optional<double> ParseSpeedText(std::string_view text) noexcept {
    const std::string_view trimmed = TrimBlanks(text);
    if (trimmed.empty())
        return std::nullopt;
    // from_chars reads no leading "+", which a written number may carry.
    const std::string_view digits = trimmed[0] == '+' ? trimmed.substr(1) : trimmed;
    // This rejects "++1" and "+-1": from_chars still reads a '-', so a minus after a stripped '+'
    // must be refused here. A plain "-2" passes.
    if (digits.empty() || digits[0] == '+' || (trimmed[0] == '+' && digits[0] == '-'))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                              std::chars_format::general);
    // The whole trimmed text must be consumed, so "12.5x" is rejected. "inf" and "nan" parse but
    // fail isfinite.
    if (error != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double GetLastMeasuredSpeed() noexcept {
    try {
        const std::string text =
            ReadIni("Main", "last_internet_speed_mbps", "", ToolsFile("variables.ini"));
        // A missing file, a missing key and an unparsable text all give 0.
        return ParseSpeedText(text).value_or(0.0);
    } catch (...) {
        return 0;
    }
}

std::string GetProgramVersion() noexcept {
    try {
        return ProgramVersionText();
    } catch (...) {
        return "Undetected";
    }
}

std::string GetProgramRevision() noexcept {
    try {
        return std::to_string(kProgramRevision);
    } catch (...) {
        return "Undetected";
    }
}

std::string GetProductName() noexcept {
    try {
        // While the seam is unset or no main window exists, the view is null and "lumavex" is
        // answered.
        MainWindowView* view = OnlineSeamsOf().view ? OnlineSeamsOf().view() : nullptr;
        const std::string name = view ? view->ProductName() : std::string();
        return name.empty() ? "lumavex" : name;
    } catch (...) {
        return "lumavex";
    }
}

std::string GetProgramTitle() noexcept {
    return "lmx4";
}

std::string GetExeName() noexcept {
    try {
        std::string path;
        if (platform::GetProgramPath(path) != platform::kSuccess)
            return "lmx4";
        // Both separators count, e.g. C:\tools\lmx4.exe gives "lmx4". A name whose only dot is its
        // first character keeps that dot, since dot > 0 is required.
        const size_t slash = path.find_last_of("\\/");
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            name.resize(dot);
        return name.empty() ? "lmx4" : name;
    } catch (...) {
        return "lmx4";
    }
}

} // namespace lmx
