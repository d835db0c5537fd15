// What the decoration tells the maker's endpoints about the machine and the program: the
// telemetry text of classSystemInformation, and the program's identity.
//
// Every function answers its neutral value on failure (0, "0", the documented default text);
// none throws or shows anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lmx {

/// The machine facts of the telemetry text, read when the object is made.
class classSystemInformation {
public:
    /// Reads the .NET 4 client value and the memory (a failure of either leaves the rest
    /// at 0), then the processor's address width and the Windows drive's size.
    classSystemInformation() noexcept;

    /// "01:" .NET 4 client (1/0), "02:" memory MB, "03:" address width, "04:" Windows drive
    /// size in units of 1,050,000 bytes, "05:" the last measured speed in Mbit/s; each field
    /// ends with ";".
    std::string URLString() const;

    bool hasNet4Client = false;
    int32_t memoryMB = 0;
    int32_t osBitness = 0;
    int32_t systemDiskSize = 0;
};

/// The processor's address width as text ("32" or "64"); "0" when unknown.
std::string GetOsBitness() noexcept;
/// The total size of a drive (its letter) in units of 1,050,000 bytes, rounded (halves to
/// even); 0 when it cannot be read.
int32_t GetSystemDiskSize(char driveLetter) noexcept;
/// "last_internet_speed_mbps" of section "Main" of the tools folder's variables.ini, which the
/// companion tool writes; 0 when missing or not a number.
double GetLastMeasuredSpeed() noexcept;
/// The speed text as a number: blanks around it removed, "." as the decimal separator; no
/// value for an empty text, a text that is not wholly a number, or one that is not finite.
std::optional<double> ParseSpeedText(std::string_view text) noexcept;
/// A number rounded to the nearest whole number, halves to the even one; 0 when the result
/// is beyond a 32-bit whole number (or not a number).
int32_t RoundHalfEven(double value) noexcept;

/// major.minor.revision of the program ("4.0.325").
std::string GetProgramVersion() noexcept;
/// The revision alone ("325").
std::string GetProgramRevision() noexcept;
/// The product name of the program file's version resource; "lumavex" when unknown.
std::string GetProductName() noexcept;
/// The program's title, "lmx4".
std::string GetProgramTitle() noexcept;
/// The running executable's name without its extension; "lmx4" when unknown.
std::string GetExeName() noexcept;

} // namespace lmx
