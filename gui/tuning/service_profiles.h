// The service start-mode profiles behind "TURBO": "basic", "advanced" and "network", each a
// section of "cleanup.ini" (program folder) naming services by their command line and
// optionally by name, with a condition and an action. Applying a profile sets each matching
// service to manual or disabled and stops it, after recording the start mode it had in
// "services.ini" (PersistentFolder, section "Main", one key per service, never overwritten);
// "services-sleeping.ini" holds "1" while a profile keeps a service asleep, "0" once its mode
// was given back. A service on delayed automatic start also gets the key "<name>/delayed" = "1"
// ("0" for plain automatic start) beside its mode, and gets the flag back with it; the "/"
// cannot occur in a service name, so the key never meets another service's. Files written
// without that key restore the mode alone, as before.
//
// Services come from the Service Control Manager (platform/services.h), which holds what WMI's
// Win32_Service shows; start modes are written with WMI's names ("Auto", "Manual",
// "Disabled", "Boot", "System") and a change answers WMI's result numbers in the run log.
//
// Every procedure catches its own failures, logs them and returns; none shows anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lmx {

struct WindowSeams;

/// A service as the profiles see it.
struct ServiceObject {
    std::string name;
    /// The command line (executable and arguments).
    std::string pathName;
    /// "Boot", "System", "Auto", "Manual", "Disabled" or "Unknown".
    std::string startMode;
    bool delayedAutoStart = false;
    /// The service runs (or is starting, stopping or paused).
    bool started = false;
};

/// Every service now, in the order the Service Control Manager lists them; false (and the
/// list empty) when the manager cannot be asked.
bool QueryServices(std::vector<ServiceObject>& services) noexcept;

/// A path pattern of "cleanup.ini" as a path: "//system32" by the system folder,
/// "//programfiles86" by the 32-bit and then "//programfiles" by the 64-bit Program Files
/// folder (each without trailing backslash, case-sensitively), every "/" by "\", in lower
/// case (ASCII letters; other letters are compared without regard to case when matching).
std::string ExpandServicePath(std::string_view pattern);

/// Logs "Printer found: " + name + ", " + port for every printer and answers how many count:
/// those whose port is neither "XPSPORT:" nor "SHRFAX:" (the document writer and the fax
/// printer Windows installs); -1 when the printers cannot be listed.
int32_t CountPrinters() noexcept;

/// Puts one service to sleep (restore false: record its mode, set manual or, with disable,
/// disabled, stop it) or gives it back its recorded mode (restore true; a service that has it
/// already is not changed again). The object follows the changes that succeed.
void ApplyToService(ServiceObject& service, bool disable, bool restore) noexcept;

/// Works through one section of "cleanup.ini" over the services given (kept up to date), with
/// the machine's printer count for the "no_printer" condition.
void EnableDisableServiceSection(std::string_view profile, bool restore, int32_t printerCount,
                                 std::vector<ServiceObject>& services) noexcept;
/// The same over the services queried now.
void EnableDisableServiceSection(std::string_view profile, bool restore,
                                 int32_t printerCount) noexcept;

/// Applies or restores the three profiles, each by its option (turbo_basic, turbo_advanced,
/// turbo_network), over one query of the services: first the profiles that are off give their
/// services back, then those that are on put theirs to sleep.
void EnableDisableServices(int32_t printerCount) noexcept;

/// Fills the window's seams EnableDisableServices (with the printers counted at start) and
/// CountPrinters.
void UseServiceProfilesInWindow(WindowSeams& seams);

} // namespace lmx
