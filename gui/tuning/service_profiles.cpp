// The service start-mode profiles: "cleanup.ini" matched against the services, the modes
// recorded in "services.ini" and given back from it.
#include "gui/tuning/service_profiles.h"

#include "gui/core/failure.h"
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/logs.h"
#include "gui/core/options.h"
#include "gui/core/settings.h"
#include "gui/core/text_util.h"
#include "gui/scan/text_functions.h"
#include "platform/printers.h"
#include "platform/profile.h"
#include "platform/services.h"
#include "platform/text.h"

#include <unordered_map>

namespace lmx {
namespace {

// Appended to a service name, this forms the services.ini key for the delayed-start flag recorded
// beside an "Auto" mode; a service "Spooler" gets the key "Spooler/delayed" with "1" or "0".
constexpr std::string_view kDelayedKeySuffix = "/delayed";

// These short names are what ServiceObject::startMode holds and what services.ini records.
// Automatic start is "Auto", not WMI's "Automatic", and any other start type gives "Unknown",
// which neither PutToSleep nor GiveBackMode will change.
std::string StartModeName(uint32_t startType) {
    switch (startType) {
    case platform::kServiceBootStart:
        return "Boot";
    case platform::kServiceSystemStart:
        return "System";
    case platform::kServiceAutoStart:
        return "Auto";
    case platform::kServiceDemandStart:
        return "Manual";
    case platform::kServiceDisabled:
        return "Disabled";
    default:
        return "Unknown";
    }
}

/// The number WMI's Win32_Service methods answer for the Service Control Manager's code.
int32_t WmiServiceResult(platform::Win32Error error) {
    // Codes not listed fall to 8. Success alone gives 0, which GiveBackMode tests before it gives
    // back the delayed-start flag.
    switch (error) {
    case platform::kSuccess:
        return 0;
    case platform::kErrorNotSupported:
        return 1;
    case platform::kErrorAccessDenied:
        return 2;
    case platform::kErrorDependentServicesRunning:
        return 3;
    case platform::kErrorInvalidServiceControl:
        return 4;
    case platform::kErrorServiceCannotAcceptControl:
        return 5;
    case platform::kErrorServiceNotActive:
        return 6;
    case platform::kErrorServiceRequestTimeout:
        return 7;
    case platform::kErrorServiceDatabaseLocked:
        return 11;
    case platform::kErrorServiceMarkedForDelete:
        return 16;
    case platform::kErrorInvalidParameter:
        return 21;
    default:
        return 8; // unknown failure
    }
}

/// ChangeStartMode with WMI's mode names ("Automatic", not "Auto"); WMI's result number.
int32_t ChangeStartMode(ServiceObject& service, std::string_view mode) {
    // Only WMI's names are accepted. "Auto" or "Unknown" answers 21 without touching the service,
    // which is why GiveBackMode turns a recorded "Auto" into "Automatic" first.
    uint32_t startType = 0;
    if (mode == "Boot")
        startType = platform::kServiceBootStart;
    else if (mode == "System")
        startType = platform::kServiceSystemStart;
    else if (mode == "Automatic")
        startType = platform::kServiceAutoStart;
    else if (mode == "Manual")
        startType = platform::kServiceDemandStart;
    else if (mode == "Disabled")
        startType = platform::kServiceDisabled;
    else
        return WmiServiceResult(platform::kErrorInvalidParameter);
    // startMode is updated only when the system accepted the change, and it takes the short name
    // ("Automatic" is stored as "Auto"), so later comparisons with startMode stay in short names.
    const platform::Win32Error error = platform::SetServiceStartType(service.name, startType);
    if (error == platform::kSuccess)
        service.startMode = StartModeName(startType);
    return WmiServiceResult(error);
}

// The result is WMI's number: 0 when the change was made, 2 when access was denied, 21 for a mode
// name that ChangeStartMode does not know.
void LogModeChange(const ServiceObject& service, std::string_view mode, int32_t result) {
    WriteRunLog("TURBO: Service " + service.name + " start mode changed to " + std::string(mode) +
                ", result: " + std::to_string(result));
}

// The write's outcome is discarded; callers cannot tell whether the value reached the file.
void WriteIniValue(const std::string& path, std::string_view key, std::string_view value) {
    (void)platform::WritePrivateProfileString(kMainSection, key, value, path);
}

/// Gives the delayed-start flag back as recorded beside an automatic mode ("1" or "0"); a
/// record without it (written before the flag was kept) leaves the flag as it is. The flag of
/// a service that was on automatic start already is known; one that just got its automatic
/// start back gets the flag written.
void RestoreDelayedFlag(ServiceObject& service, const std::string& recorded, bool flagKnown) {
    // An empty value (key absent) or anything other than "1" or "0" leaves the flag untouched and
    // logs nothing.
    if (recorded != "1" && recorded != "0")
        return;
    const bool delayed = recorded == "1";
    // When the current flag is known and already equal, nothing is written or logged. After a mode
    // change, flagKnown is false, so the flag is always written.
    if (flagKnown && service.delayedAutoStart == delayed)
        return;
    // The object's flag follows only a successful call, but the log line is written either way,
    // with the recorded value and WMI's number.
    const platform::Win32Error error = platform::SetServiceDelayedAutoStart(service.name, delayed);
    if (error == platform::kSuccess)
        service.delayedAutoStart = delayed;
    WriteRunLog("TURBO: Service " + service.name + " delayed start set to " + recorded +
                ", result: " + std::to_string(WmiServiceResult(error)));
}

void PutToSleep(ServiceObject& service, bool disable, const std::string& servicesIni,
                const std::string& sleepingIni) {
    // The first mode is recorded only once. A service that an earlier pass already set to Disabled
    // keeps its recorded "Auto" instead of having "Disabled" stored as its mode to give back.
    if (ReadIni(kMainSection, service.name, "", servicesIni).empty()) {
        WriteIniValue(servicesIni, service.name, service.startMode);
        // The delayed flag is kept only beside "Auto", the one recorded mode for which
        // GiveBackMode restores it.
        if (service.startMode == "Auto")
            WriteIniValue(servicesIni, service.name + std::string(kDelayedKeySuffix),
                          service.delayedAutoStart ? "1" : "0");
    }
    WriteIniValue(sleepingIni, service.name, "1");
    const std::string mode = LowerAscii(service.startMode);
    // "auto" becomes Disabled, or Manual when disable is false. "manual" becomes Disabled only
    // when disable is true. Disabled, Boot, System and Unknown are left as they are.
    if (mode == "auto" || (mode == "manual" && disable)) {
        const std::string_view newMode = disable ? "Disabled" : "Manual";
        LogModeChange(service, newMode, ChangeStartMode(service, newMode));
    }
    // A running service is stopped whatever happened to its mode; started is cleared only if the
    // stop succeeded.
    if (service.started && platform::StopService(service.name) == platform::kSuccess)
        service.started = false;
}

void GiveBackMode(ServiceObject& service, const std::string& servicesIni,
                  const std::string& sleepingIni) {
    // The service is marked awake even when services.ini holds nothing to give back.
    WriteIniValue(sleepingIni, service.name, "0");
    std::string recorded = ReadIni(kMainSection, service.name, "", servicesIni);
    // Boot, System or an empty record gives nothing back.
    if (recorded != "Manual" && recorded != "Auto" && recorded != "Automatic" &&
        recorded != "Disabled")
        return;
    if (recorded == "Auto")
        recorded = "Automatic";
    // A profile that stays off gives the modes back at every pass; a service that already has
    // its mode back is left alone rather than rewritten every 31 minutes.
    int32_t result = 0;
    // Both sides are compared in short names: a recorded "Automatic" matches a startMode of
    // "Auto".
    const bool hadMode = service.startMode == (recorded == "Automatic" ? "Auto" : recorded);
    if (!hadMode) {
        result = ChangeStartMode(service, recorded);
        LogModeChange(service, recorded, result);
    }
    // result stays 0 when the mode was already right, so the delayed flag of an automatic service
    // is still checked. A failed mode change skips the flag.
    if (recorded == "Automatic" && result == 0)
        RestoreDelayedFlag(
            service,
            ReadIni(kMainSection, service.name + std::string(kDelayedKeySuffix), "", servicesIni),
            hadMode);
}

/// One section of "cleanup.ini", read from the file once: its values by key, keys compared as
/// the profile functions compare them (ASCII letters without regard to case, the first of
/// duplicates counting).
class CleanupSection {
public:
    // Keys are upper-cased and try_emplace ignores later duplicates, so the first value of a key
    // counts.
    CleanupSection(std::string_view profile, const std::string& path) {
        for (platform::ProfileEntry& entry :
             platform::GetPrivateProfileSectionEntries(profile, path))
            values_.try_emplace(UpperAscii(entry.key), std::move(entry.value));
    }

    // The key is the entry number followed by the upper-cased name: entry 3 and "distinguish_name"
    // look up "3DISTINGUISH_NAME". A missing key answers an empty text.
    std::string Read(int32_t entry, std::string_view key) const {
        const auto found = values_.find(std::to_string(entry) + UpperAscii(key));
        return found == values_.end() ? std::string() : found->second;
    }

private:
    std::unordered_map<std::string, std::string> values_;
};

// An empty condition always holds. "no_printer" holds only for a count of exactly 0, so a failed
// count of -1 fails it. Any other condition text never holds.
bool ConditionHolds(const std::string& condition, int32_t printerCount) {
    return condition.empty() || (condition == "no_printer" && printerCount == 0);
}

} // namespace

// The list is cleared first, so each failure leaves it empty. Any state other than stopped counts
// as started, pending states included.
bool QueryServices(std::vector<ServiceObject>& services) noexcept {
    services.clear();
    try {
        std::vector<platform::ServiceInfo> found;
        const platform::Win32Error error = platform::EnumerateServices(found);
        if (error != platform::kSuccess) {
            LogError("QueryServices", Win32Failure(error));
            return false;
        }
        services.reserve(found.size());
        for (platform::ServiceInfo& info : found) {
            services.push_back({std::move(info.name), std::move(info.binaryPath),
                                StartModeName(info.startType), info.delayedAutoStart,
                                info.state != platform::kServiceStopped});
        }
        return true;
    } catch (const std::exception&) {
        services.clear();
        LogError("QueryServices", OwnFailure(kFailureOutOfMemory));
        return false;
    }
}

std::string ExpandServicePath(std::string_view pattern) {
    const ProgramFolders& folders = Folders();
    std::string path(pattern);
    // The markers use forward slashes, so they are replaced before "/" becomes "\".
    // "//programfiles86" must come before "//programfiles", its prefix, or it would become the
    // 64-bit folder followed by "86".
    path = ReplaceAll(std::move(path), "//system32", StripTrailingBackslash(folders.system));
    path = ReplaceAll(std::move(path), "//programfiles86",
                      StripTrailingBackslash(folders.programFiles));
    path = ReplaceAll(std::move(path), "//programfiles",
                      StripTrailingBackslash(folders.programFiles64));
    // For example, "//system32/spoolsv.exe" becomes the lower-cased system folder, without its
    // trailing backslash, followed by "\spoolsv.exe".
    path = ReplaceAll(std::move(path), "/", "\\");
    return LowerAscii(path);
}

int32_t CountPrinters() noexcept {
    try {
        std::vector<platform::PrinterInfo> printers;
        const platform::Win32Error error = platform::EnumeratePrinters(printers);
        if (error != platform::kSuccess) {
            LogError("CountPrinters", Win32Failure(error));
            // -1 marks a failed enumeration, which ConditionHolds treats as "printers present".
            return -1;
        }
        int32_t count = 0;
        for (const platform::PrinterInfo& printer : printers) {
            // Every printer is logged, including the ones that are not counted.
            WriteRunLog("Printer found: " + printer.name + ", " + printer.port);
            const std::string port = UpperAscii(printer.port);
            // Printers on the XPS and fax ports, compared in upper case, are not counted as real
            // printers.
            if (port != "XPSPORT:" && port != "SHRFAX:")
                ++count;
        }
        return count;
    } catch (const std::exception&) {
        LogError("CountPrinters", OwnFailure(kFailureUnexpected));
        return -1;
    }
}

void ApplyToService(ServiceObject& service, bool disable, bool restore) noexcept {
    try {
        // Both file paths are resolved anew at each call.
        const std::string servicesIni = PathOf(files::kServicesIni);
        const std::string sleepingIni = PathOf(files::kServicesSleepingIni);
        if (restore)
            GiveBackMode(service, servicesIni, sleepingIni);
        else
            PutToSleep(service, disable, servicesIni, sleepingIni);
    } catch (const std::exception&) {
        LogError("ApplyToService", OwnFailure(kFailureUnexpected));
    }
}

void EnableDisableServiceSection(std::string_view profile, bool restore, int32_t printerCount,
                                 std::vector<ServiceObject>& services) noexcept {
    try {
        const CleanupSection section(profile, PathOf(files::kCleanupIni));
        // The command lines folded once, for the many comparisons below.
        std::vector<std::string> foldedPaths;
        // foldedPaths[i] belongs to services[i]; the two vectors keep the same order.
        foldedPaths.reserve(services.size());
        for (const ServiceObject& service : services)
            foldedPaths.push_back(FoldCase(service.pathName));
        int32_t entries = 0;
        int32_t matched = 0;
        // The section is read from entry 1 up to the first number without a "name", so a gap in
        // the numbering ends the section there.
        for (int32_t n = 1;; ++n) {
            if (section.Read(n, "name").empty())
                break;
            ++entries;
            const std::string distinguishName = section.Read(n, "distinguish_name");
            const std::string path = ExpandServicePath(section.Read(n, "path"));
            const std::string condition = LowerAscii(section.Read(n, "conditions"));
            // An entry without a path names no service (services without a command line
            // are not its to change).
            if (path.empty()) {
                WriteRunLog("TURBO: cleanup.ini [" + std::string(profile) + "] entry " +
                            std::to_string(n) + " has no path");
                continue;
            }
            if (!ConditionHolds(condition, printerCount))
                continue;
            const std::string foldedPath = FoldCase(path);
            // The whole command line must equal the expanded path, and every service with that
            // command line matches unless distinguish_name narrows it.
            for (size_t i = 0; i < services.size(); ++i) {
                if (foldedPaths[i] != foldedPath)
                    continue;
                if (!distinguishName.empty() &&
                    !platform::EqualsIgnoreCase(distinguishName, services[i].name))
                    continue;
                ++matched;
                // Only the exact, case-sensitive text "disable" disables; any other action sends
                // an automatic service to Manual.
                ApplyToService(services[i], section.Read(n, "action") == "disable", restore);
            }
        }
        WriteRunLog("EnableDisableServiceSection: " + std::string(profile) + ", " +
                    std::to_string(entries) + " entries, " + std::to_string(matched) +
                    " services matched");
    } catch (const std::exception&) {
        LogError("EnableDisableServiceSection", OwnFailure(kFailureUnexpected));
    }
}

void EnableDisableServiceSection(std::string_view profile, bool restore,
                                 int32_t printerCount) noexcept {
    std::vector<ServiceObject> services;
    // A fresh service list is taken for the single profile; nothing is done when the query fails.
    if (QueryServices(services))
        EnableDisableServiceSection(profile, restore, printerCount, services);
}

void EnableDisableServices(int32_t printerCount) noexcept {
    WriteRunLog("EnableDisableServices");
    std::vector<ServiceObject> services;
    if (!QueryServices(services))
        return;
    myOptions& options = Options();
    // An option that is on puts its profile's services to sleep; an option that is off gives them
    // back.
    const std::pair<std::string_view, bool> profiles[] = {
        {"basic", !options.turbo_basic().value()},
        {"advanced", !options.turbo_advanced().value()},
        {"network", !options.turbo_network().value()},
    };
    // The profiles switched off give their services back before those switched on put theirs
    // to sleep: a service that two profiles list stays asleep while one of them is on, instead
    // of being woken by the other at every pass.
    for (const bool restore : {true, false}) {
        // The same services vector serves both passes, so modes and states changed while giving
        // back are seen when putting to sleep.
        for (const auto& [profile, restoreProfile] : profiles) {
            if (restoreProfile == restore)
                EnableDisableServiceSection(profile, restore, printerCount, services);
        }
    }
}

} // namespace lmx
