// One EnableDisableServices pass over a machine with 300 services of the bench (beside those
// the machine has) and a 300-entry "cleanup.ini": 100 entries name a service by its own
// executable, 100 name one of the services that share a host process by distinguish_name, 100
// name nothing (placeholders alone, paths of no service). Prints the milliseconds of the first
// pass that puts the services to sleep, of a pass that finds them asleep (what the upkeep timer
// does every 31 minutes), of the pass that gives them back and of one more pass with the
// profile off. The services are removed at the end.
//
// Host build: on a fresh scratch prefix (copied from LMX_TEMPLATE_PREFIX when set). Windows
// build: on the machine it runs on, so under Wine give it a scratch prefix of its own.
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/options.h"
#include "gui/tuning/service_profiles.h"
#include "platform/files.h"
#include "platform/services.h"
#include "platform/test_machine.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace lmx;
using Clock = std::chrono::steady_clock;

constexpr int kServices = 300;

std::string Number(int i) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", i);
    return text;
}

std::string ServiceName(int i) {
    return "LmxBench" + Number(i);
}

/// Even services run in their own executable, odd ones share one of ten host processes.
std::string ServicePath(int i) {
    if (i % 2 == 0)
        return "C:\\LmxBench\\own" + Number(i) + ".exe -service";
    return "C:\\LmxBench\\host.exe -k group" + std::to_string(i % 10);
}

std::string CleanupIni() {
    std::string ini = "[basic]\r\n";
    for (int n = 1; n <= kServices; ++n) {
        const std::string key = std::to_string(n);
        const int service = (n - 1) / 3 * 2 + (n % 3 == 2 ? 1 : 0);
        std::string path;
        std::string extra;
        if (n % 3 == 1) { // an own executable
            path = "C:/LmxBench/OWN" + Number(service) + ".exe -service";
        } else if (n % 3 == 2) { // a shared host, one service of it
            path = "C:/LmxBench/host.exe -k group" + std::to_string(service % 10);
            extra = key + "distinguish_name=" + ServiceName(service) + "\r\n";
        } else { // nothing
            path = n % 2 == 0 ? "//system32" : "//programfiles/Gone" + key + "/gone.exe";
        }
        ini += key + "name=Entry " + key + "\r\n" + key + "path=" + path + "\r\n" + extra;
        if (n % 5 == 0)
            ini += key + "action=disable\r\n";
    }
    return ini;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    platform::File file;
    return platform::CreateForWriting(path, file) == platform::kSuccess &&
           file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == platform::kSuccess;
}

double TimedPass() {
    const Clock::time_point start = Clock::now();
    EnableDisableServices(0);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main() {
    platform::ScratchMachine machine;
    Folders() = ProgramFolders{};
    Folders().program = machine.Folder();
    Folders().programData = machine.Folder();
    Folders().system = "C:\\windows\\system32";
    Folders().programFiles = "C:\\Program Files (x86)";
    Folders().programFiles64 = "C:\\Program Files";
    (void)platform::CreateFolder(PersistentFolder());
    StartRunLog();

    const Clock::time_point plantStart = Clock::now();
    int planted = 0;
    for (int i = 0; i < kServices; ++i) {
        if (platform::CreateOwnProcessService(ServiceName(i), ServicePath(i),
                                              platform::kServiceAutoStart) == platform::kSuccess)
            ++planted;
        if (i % 10 == 0)
            (void)platform::SetServiceDelayedAutoStart(ServiceName(i), true);
    }
    const double plantMs =
        std::chrono::duration<double, std::milli>(Clock::now() - plantStart).count();
    if (!WriteFile(Folders().program + "\\cleanup.ini", CleanupIni())) {
        std::fprintf(stderr, "cleanup.ini could not be written\n");
        return 1;
    }
    std::vector<ServiceObject> services;
    const Clock::time_point queryStart = Clock::now();
    QueryServices(services);
    const double queryMs =
        std::chrono::duration<double, std::milli>(Clock::now() - queryStart).count();
    std::printf("services on the machine: %zu (%d of the bench, planted in %.0f ms)\n",
                services.size(), planted, plantMs);
    std::printf("query of all services alone:      %8.1f ms\n", queryMs);
    std::printf("cleanup.ini: %d entries in \"basic\"\n", kServices);

    Options().turbo_basic().value(true);
    const double firstOn = TimedPass();
    const double againOn = TimedPass();
    Options().turbo_basic().value(false);
    const double firstOff = TimedPass();
    const double againOff = TimedPass();
    std::printf("pass putting services to sleep:   %8.1f ms\n", firstOn);
    std::printf("pass finding them asleep:         %8.1f ms\n", againOn);
    std::printf("pass giving them back:            %8.1f ms\n", firstOff);
    std::printf("pass with the profile off again:  %8.1f ms\n", againOff);

    int left = 0;
    QueryServices(services);
    for (const ServiceObject& service : services) {
        if (service.name.rfind("LmxBench", 0) == 0 && service.startMode != "Auto")
            ++left;
    }
    for (int i = 0; i < kServices; ++i)
        (void)platform::DeleteServiceByName(ServiceName(i));
    std::printf("bench services not back on automatic start: %d\n", left);
    return left == 0 ? 0 : 1;
}
