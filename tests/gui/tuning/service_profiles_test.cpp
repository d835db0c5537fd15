// The service profiles on a machine of the test: services made for it (in the scratch prefix's
// registry on the host, through Wine's service manager in the Windows build), a "cleanup.ini"
// in its program folder, the start types read back from the registry as `reg query` shows them.
// The Windows build also starts services of its own (a stub that runs until it is stopped);
// nothing runs on the prefix the host build looks at, so there every service stays stopped.
#include "gui/core/file_names.h"
#include "gui/core/options.h"
#include "gui/core/settings.h"
#include "gui/core/text_util.h"
#include "gui/scan/text_functions.h"
#include "gui/tuning/service_profiles.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "tests/gui/core/core_fixture.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <type_traits>

#ifdef _WIN32
#include <windows.h>
// The platform layer's names, not the Windows header's macros.
#undef RegCreateKey
#undef RegOpenKey
#undef RegQueryValue
#undef RegSetValue
#endif

namespace lmx::testing {
namespace {

using platform::kServiceAutoStart;
using platform::kServiceDemandStart;
using platform::kServiceDisabled;
using platform::kServiceRunning;
using platform::kServiceStopped;

#ifdef _WIN32
std::string OnDriveZ(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

/// Starts a service through the Service Control Manager; the program itself never starts one,
/// so the platform layer has no call for it.
bool StartTestService(const std::string& name) {
    using ScHandle =
        std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, decltype(&::CloseServiceHandle)>;
    const std::wstring wide(name.begin(), name.end()); // the test's names are ASCII
    const ScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT),
                           &::CloseServiceHandle);
    if (!manager)
        return false;
    const ScHandle service(::OpenServiceW(manager.get(), wide.c_str(), SERVICE_START),
                           &::CloseServiceHandle);
    return service && ::StartServiceW(service.get(), 0, nullptr);
}
#endif

TEST(ExpandServicePathTest, PlaceholdersSlashesAndCase) {
    ProgramFolders& folders = Folders();
    folders = ProgramFolders{};
    folders.system = "C:\\Windows\\System32";
    folders.programFiles = "C:\\Program Files (x86)\\";
    folders.programFiles64 = "C:\\Program Files";
    const struct {
        const char* pattern;
        const char* path;
    } cases[] = {
        {"//system32/svchost.exe -k netsvcs", "c:\\windows\\system32\\svchost.exe -k netsvcs"},
        {"//programfiles86/Vendor/Up.exe", "c:\\program files (x86)\\vendor\\up.exe"},
        {"//programfiles/Vendor/Up.exe", "c:\\program files\\vendor\\up.exe"},
        // Every "/" is a backslash, those of arguments too.
        {"\"//programfiles/A B/x.exe\" /run", "\"c:\\program files\\a b\\x.exe\" \\run"},
        {"//SYSTEM32/x.exe", "\\\\system32\\x.exe"}, // placeholders are case-sensitive
        {"//system32", "c:\\windows\\system32"},
        {"D:/Tools/T.EXE", "d:\\tools\\t.exe"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandServicePath(c.pattern), c.path) << c.pattern;
    folders = ProgramFolders{};
}

class ServiceProfilesTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        std::random_device random;
        tag_ = "LmxProfile" + std::to_string(random() % 100000000);
        Folders().system = "C:\\windows\\system32";
        Folders().programFiles = "C:\\Program Files (x86)";
        Folders().programFiles64 = "C:\\Program Files";
        ASSERT_EQ(platform::CreateFolder(StripTrailingBackslash(PersistentFolder())),
                  platform::kSuccess);
        TurboOff();
        StartRunLog();
    }
    void TearDown() override {
        for (const std::string& name : created_) {
            (void)platform::StopService(name); // one the test started and a failure left running
            (void)platform::DeleteServiceByName(name);
        }
        TurboOff();
        CoreTest::TearDown();
    }

    static void TurboOff() {
        Options().turbo_basic().value(false);
        Options().turbo_advanced().value(false);
        Options().turbo_network().value(false);
    }

    /// Makes a service of the test; its name is the test's tag + suffix.
    std::string Service(const std::string& suffix, const std::string& path, uint32_t startType,
                        bool delayed = false) {
        const std::string name = tag_ + suffix;
        EXPECT_EQ(platform::CreateOwnProcessService(name, path, startType), platform::kSuccess);
        if (delayed) {
            EXPECT_EQ(platform::SetServiceDelayedAutoStart(name, true), platform::kSuccess);
        }
        created_.push_back(name);
        return name;
    }

    /// A service written straight into the registry, as the manager finds them at start.
    static void PlantService(const std::string& name, const std::string& path, uint32_t startType) {
        platform::RegKey key;
        ASSERT_EQ(platform::RegCreateKey(platform::kHkeyLocalMachine,
                                         "System\\CurrentControlSet\\Services\\" + name,
                                         platform::kKeyAllAccess | platform::kKeyWow64_64Key, key),
                  platform::kSuccess);
        const uint32_t type = platform::kServiceWin32OwnProcess;
        ASSERT_EQ(platform::RegSetValue(key, "Type", platform::kRegDword,
                                        reinterpret_cast<const uint8_t*>(&type), sizeof type),
                  platform::kSuccess);
        ASSERT_EQ(platform::RegSetValue(key, "Start", platform::kRegDword,
                                        reinterpret_cast<const uint8_t*>(&startType),
                                        sizeof startType),
                  platform::kSuccess);
        ASSERT_EQ(platform::RegSetValue(key, "ImagePath", platform::kRegSz,
                                        reinterpret_cast<const uint8_t*>(path.c_str()),
                                        static_cast<uint32_t>(path.size() + 1)),
                  platform::kSuccess);
    }

    /// A path in a folder of this test, so no other service shares it.
    std::string TestPath(const std::string& rest) const { return "C:\\" + tag_ + "\\" + rest; }
    /// The same path as a pattern of cleanup.ini.
    std::string Pattern(const std::string& rest) const { return "C:/" + tag_ + "/" + rest; }

    void WriteCleanupIni(const std::string& text) { WriteBytes(InProgram("cleanup.ini"), text); }

    static std::optional<uint32_t> RegistryDword(const std::string& service, const char* value) {
        platform::RegKey key;
        if (platform::RegOpenKey(
                platform::kHkeyLocalMachine, "System\\CurrentControlSet\\Services\\" + service,
                platform::kKeyQueryValue | platform::kKeyWow64_64Key, key) != platform::kSuccess)
            return std::nullopt;
        uint32_t type = 0;
        uint32_t data = 0;
        uint32_t size = sizeof data;
        if (platform::RegQueryValue(key, value, &type, reinterpret_cast<uint8_t*>(&data), &size) !=
            platform::kSuccess)
            return std::nullopt;
        return data;
    }
    static std::optional<uint32_t> Start(const std::string& service) {
        return RegistryDword(service, "Start");
    }

    /// Every service's start type and delayed flag: what a pass must leave alone.
    static std::map<std::string, std::pair<uint32_t, bool>> AllStartTypes() {
        std::vector<platform::ServiceInfo> services;
        EXPECT_EQ(platform::EnumerateServices(services), platform::kSuccess);
        std::map<std::string, std::pair<uint32_t, bool>> types;
        for (const platform::ServiceInfo& service : services)
            types[service.name] = {service.startType, service.delayedAutoStart};
        return types;
    }

    /// The service's state as the enumeration shows it; 0 when it is not listed.
    static uint32_t State(const std::string& name) {
        std::vector<platform::ServiceInfo> services;
        EXPECT_EQ(platform::EnumerateServices(services), platform::kSuccess);
        for (const platform::ServiceInfo& service : services) {
            if (service.name == name)
                return service.state;
        }
        return 0;
    }
    /// Waits up to 15 seconds for the service to reach the state; whether it did.
    static bool WaitForState(const std::string& name, uint32_t state) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (State(name) != state) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    std::string ServicesIni(const std::string& key) const {
        return ReadIni("Main", key, "<none>", PathOf(files::kServicesIni));
    }
    std::string SleepingIni(const std::string& key) const {
        return ReadIni("Main", key, "<none>", PathOf(files::kServicesSleepingIni));
    }

    std::string tag_;
    std::vector<std::string> created_;
};

TEST_F(ServiceProfilesTest, OnRecordsAndSleepsOffRestoresExactly) {
    const std::string plain = Service("Plain", TestPath("plain.exe"), kServiceAutoStart);
    const std::string delayed =
        Service("Delayed", TestPath("delayed.exe -k x"), kServiceAutoStart, true);
    const std::string manual = Service("Manual", TestPath("manual.exe"), kServiceDemandStart);
    // Two services in one shared host: the "basic" entry names one, the "advanced" one both.
    const std::string sharedA =
        Service("SharedA", TestPath("host.exe -k shared"), kServiceAutoStart);
    const std::string sharedB =
        Service("SharedB", TestPath("host.exe -k shared"), kServiceAutoStart);
    WriteCleanupIni("[basic]\r\n"
                    "; Plain: no action, so manual\r\n"
                    "1name=Plain\r\n1path=" +
                    Pattern("plain.exe") +
                    "\r\n"
                    "2name=Delayed\r\n2path=" +
                    Pattern("DELAYED.exe -k x") +
                    "\r\n2action=disable\r\n"
                    "3name=Manual\r\n3path=" +
                    Pattern("manual.exe") +
                    "\r\n"
                    "4name=Shared\r\n4distinguish_name=" +
                    UpperAscii(sharedA) +
                    "\r\n"
                    "4path=" +
                    Pattern("host.exe -k shared") +
                    "\r\n"
                    "[advanced]\r\n"
                    "1name=Shared\r\n1path=" +
                    Pattern("host.exe -k shared") +
                    "\r\n"
                    "1action=disable\r\n");
    const auto before = AllStartTypes();

    Options().turbo_basic().value(true);
    EnableDisableServices(0);
    EXPECT_EQ(Start(plain), kServiceDemandStart);
    EXPECT_EQ(Start(delayed), kServiceDisabled);
    EXPECT_EQ(Start(manual), kServiceDemandStart) << "manual, not disabled: kept";
    EXPECT_EQ(Start(sharedA), kServiceDemandStart);
    EXPECT_EQ(Start(sharedB), kServiceAutoStart) << "not the distinguished name";
    EXPECT_EQ(ServicesIni(plain), "Auto");
    EXPECT_EQ(ServicesIni(plain + "/delayed"), "0");
    EXPECT_EQ(ServicesIni(delayed), "Auto");
    EXPECT_EQ(ServicesIni(delayed + "/delayed"), "1");
    EXPECT_EQ(ServicesIni(manual), "Manual");
    EXPECT_EQ(ServicesIni(manual + "/delayed"), "<none>");
    EXPECT_EQ(ServicesIni(sharedB), "<none>");
    EXPECT_EQ(SleepingIni(delayed), "1");
    EXPECT_EQ(SleepingIni(sharedB), "0") << "given back by \"advanced\", which is off";
    const std::vector<std::string> log = RunLogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "TURBO: Service " + delayed + " start mode changed to Disabled, result: 0"),
              log.end());

    // "advanced" on as well: both shared services disabled; the record of the first change
    // stays.
    Options().turbo_advanced().value(true);
    EnableDisableServices(0);
    EXPECT_EQ(Start(sharedA), kServiceDisabled);
    EXPECT_EQ(Start(sharedB), kServiceDisabled);
    EXPECT_EQ(ServicesIni(sharedA), "Auto");
    EXPECT_EQ(ServicesIni(sharedB), "Auto");

    // Someone clears the delayed flag while the service sleeps; off gives it back.
    ASSERT_EQ(platform::SetServiceDelayedAutoStart(delayed, false), platform::kSuccess);
    Options().turbo_basic().value(false);
    Options().turbo_advanced().value(false);
    EnableDisableServices(0);
    EXPECT_EQ(AllStartTypes(), before);
    EXPECT_EQ(RegistryDword(delayed, "DelayedAutostart"), 1u);
    EXPECT_EQ(SleepingIni(delayed), "0");
    EXPECT_EQ(ServicesIni(delayed), "Auto") << "the record stays";

    // The next pass finds every mode given back and changes nothing.
    StartRunLog();
    EnableDisableServices(0);
    for (const std::string& line : RunLogTexts())
        EXPECT_EQ(line.find("TURBO: Service"), std::string::npos) << line;
}

TEST_F(ServiceProfilesTest, EntriesMatchByPathNameConditionAndNumbering) {
    const std::string name = Service("Target", TestPath("t.exe"), kServiceAutoStart);
    const std::string path = Pattern("t.exe");
    const struct {
        const char* why;
        std::string section;
        int32_t printerCount;
        uint32_t expected;
    } cases[] = {
        {"plain entry", "1name=x\r\n1path=" + path, 1, kServiceDemandStart},
        {"no printer, none", "1name=x\r\n1path=" + path + "\r\n1conditions=NO_PRINTER", 0,
         kServiceDemandStart},
        {"no printer, one", "1name=x\r\n1path=" + path + "\r\n1conditions=no_printer", 1,
         kServiceAutoStart},
        {"no printer, count failed", "1name=x\r\n1path=" + path + "\r\n1conditions=no_printer", -1,
         kServiceAutoStart},
        {"unknown condition", "1name=x\r\n1path=" + path + "\r\n1conditions=always", 0,
         kServiceAutoStart},
        {"other name", "1name=x\r\n1path=" + path + "\r\n1distinguish_name=Other", 0,
         kServiceAutoStart},
        {"path differs", "1name=x\r\n1path=" + path + " /a", 0, kServiceAutoStart},
        {"action in capitals is manual", "1name=x\r\n1path=" + path + "\r\n1action=DISABLE", 0,
         kServiceDemandStart},
        {"hole before",
         "1name=a\r\n1path=C:/none.exe\r\n2name=b\r\n2path=C:/none.exe\r\n"
         "3name=c\r\n3path=C:/none.exe\r\n5name=x\r\n5path=" +
             path,
         0, kServiceAutoStart},
        {"empty name ends", "1name=\r\n1path=C:/none.exe\r\n2name=x\r\n2path=" + path, 0,
         kServiceAutoStart},
        {"empty path", "1name=x\r\n1path=", 0, kServiceAutoStart},
        {"placeholder only", "1name=x\r\n1path=//system32", 0, kServiceAutoStart},
    };
    for (const auto& c : cases) {
        if (Start(name) != kServiceAutoStart) {
            ASSERT_EQ(platform::SetServiceStartType(name, kServiceAutoStart), platform::kSuccess);
        }
        WriteCleanupIni("[network]\r\n" + c.section + "\r\n");
        EnableDisableServiceSection("network", false, c.printerCount);
        EXPECT_EQ(Start(name), c.expected) << c.why;
    }
}

TEST_F(ServiceProfilesTest, OnStopsRunningServicesWhateverTheirMode) {
#ifdef _WIN32
    const std::string binary = "\"" + OnDriveZ(LMX_SERVICE_STUB_EXE) + "\" ";
#else
    const std::string binary = "\"" + TestPath("stub.exe") + "\" ";
#endif
    const struct {
        const char* suffix;
        uint32_t startType;
        const char* action;
        uint32_t asleep;
    } cases[] = {
        {"RunAuto", kServiceAutoStart, "", kServiceDemandStart},
        {"RunManual", kServiceDemandStart, "", kServiceDemandStart}, // mode kept, stopped still
        {"RunToDisabled", kServiceDemandStart, "disable", kServiceDisabled},
    };
    std::string ini = "[network]\r\n";
    std::vector<std::string> names;
    for (const auto& c : cases) {
        // The argument makes each command line the test's own.
        const std::string name = Service(c.suffix, binary + tag_ + c.suffix, c.startType);
        names.push_back(name);
        const std::string n = std::to_string(names.size());
        ini += n + "name=" + c.suffix + "\r\n" + n + "path=" + binary + tag_ + c.suffix + "\r\n" +
               n + "action=" + c.action + "\r\n";
#ifdef _WIN32
        ASSERT_TRUE(StartTestService(name)) << name;
        ASSERT_TRUE(WaitForState(name, kServiceRunning)) << name;
#endif
    }
    WriteCleanupIni(ini);

    Options().turbo_network().value(true);
    EnableDisableServices(0);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(Start(names[i]), cases[i].asleep) << names[i];
        EXPECT_TRUE(WaitForState(names[i], kServiceStopped)) << names[i];
    }
}

TEST_F(ServiceProfilesTest, OffGivesBackTheRecordedModeExactly) {
    const struct {
        const char* suffix;
        uint32_t startType;
        bool delayed;
        const char* action;
        /// The record of services.ini as written before the delayed flag was kept beside it:
        /// the mode alone (nullptr: no record, the pass writes one).
        const char* oldRecord;
        uint32_t asleep;
    } cases[] = {
        {"ManualToDisabled", kServiceDemandStart, false, "disable", nullptr, kServiceDisabled},
        {"OldAuto", kServiceAutoStart, false, "", "Auto", kServiceDemandStart},
        {"OldDelayed", kServiceAutoStart, true, "disable", "Auto", kServiceDisabled},
        {"OldManual", kServiceDemandStart, false, "disable", "Manual", kServiceDisabled},
    };
    std::string ini = "[advanced]\r\n";
    std::string servicesIni = "[Main]\r\n";
    std::vector<std::string> names;
    std::map<std::string, std::pair<std::optional<uint32_t>, std::optional<uint32_t>>> before;
    for (const auto& c : cases) {
        const std::string name =
            Service(c.suffix, TestPath(std::string(c.suffix) + ".exe"), c.startType, c.delayed);
        names.push_back(name);
        const std::string n = std::to_string(names.size());
        ini += n + "name=" + c.suffix + "\r\n" + n + "path=" + Pattern(c.suffix) + ".exe\r\n" + n +
               "action=" + c.action + "\r\n";
        if (c.oldRecord != nullptr)
            servicesIni += name + "=" + c.oldRecord + "\r\n";
        before[name] = {Start(name), RegistryDword(name, "DelayedAutostart")};
    }
    WriteCleanupIni(ini);
    WriteBytes(PathOf(files::kServicesIni), servicesIni);

    Options().turbo_advanced().value(true);
    EnableDisableServices(0);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(Start(names[i]), cases[i].asleep) << names[i];
        EXPECT_EQ(ServicesIni(names[i]),
                  cases[i].oldRecord != nullptr ? cases[i].oldRecord : "Manual")
            << names[i];
        EXPECT_EQ(SleepingIni(names[i]), "1") << names[i];
    }

    StartRunLog();
    Options().turbo_advanced().value(false);
    EnableDisableServices(0);
    for (const std::string& name : names) {
        EXPECT_EQ(std::make_pair(Start(name), RegistryDword(name, "DelayedAutostart")),
                  before[name])
            << name;
        EXPECT_EQ(ServicesIni(name + "/delayed"), "<none>") << name << ": no flag made up";
        EXPECT_EQ(SleepingIni(name), "0") << name;
    }
    for (const std::string& line : RunLogTexts())
        EXPECT_EQ(line.find("delayed start"), std::string::npos) << line;
}

TEST_F(ServiceProfilesTest, BadInputChangesOnlyWhatAnEntryNames) {
    // A quoted command line with arguments, matched as the whole line.
    const std::string quoted =
        Service("Quoted", "\"" + TestPath("a b\\q.exe") + "\" -arg \"x y\"", kServiceAutoStart);
    const std::string bystander = Service("Bystander", TestPath("q.exe"), kServiceAutoStart);
    // A command line of 32,000 characters, which entry 5000 names.
    const std::string longRest = std::string(32000 - TestPath(".exe").size(), 'x') + ".exe";
    const std::string longLine = Service("Long", TestPath(longRest), kServiceAutoStart);
    // And none at all, which the entries without path must not take for theirs: the Service
    // Control Manager makes no such service, but its registry may hold one, and the host build
    // reads that.
    const std::string noLine = tag_ + "NoLine";
    EXPECT_EQ(platform::CreateOwnProcessService(noLine, "", kServiceAutoStart),
              platform::kErrorInvalidParameter);
    if (!machine_.PrefixDir().empty()) {
        PlantService(noLine, "", kServiceAutoStart);
        created_.push_back(noLine);
    }
    std::string ini = "[basic]\r\n";
    // 10,001 entries: placeholders alone, entries without path, the long command line, the one
    // that names the quoted service and last its executable alone, which names no service.
    for (int n = 1; n < 10000; ++n) {
        const std::string number = std::to_string(n);
        std::string pattern = n % 3 == 0   ? "//system32"
                              : n % 3 == 1 ? "//programfiles86//programfiles"
                                           : "";
        if (n == 5000)
            pattern = Pattern(longRest);
        ini += number + "name=e" + number + "\r\n" + number + "path=" + pattern + "\r\n";
    }
    // A value in quotes loses them when read, so a command line that starts and ends with
    // one is written inside one more pair.
    ini += "10000name=quoted\r\n10000path=\"\"" + Pattern("A B/q.exe") + "\" -arg \"x y\"\"\r\n";
    ini += "10001name=bare\r\n10001path=\"\"" + Pattern("A B/q.exe") + "\"\"\r\n";
    WriteCleanupIni(ini);
    // services.ini naming services that no longer exist.
    const std::string servicesIni = PathOf(files::kServicesIni);
    WriteBytes(servicesIni, "[Main]\r\n" + tag_ + "Gone=Auto\r\n" + tag_ + "Gone/delayed=1\r\n");
    auto before = AllStartTypes();

    Options().turbo_basic().value(true);
    EnableDisableServices(0);
    EXPECT_EQ(Start(quoted), kServiceDemandStart);
    EXPECT_EQ(Start(longLine), kServiceDemandStart);
    if (!machine_.PrefixDir().empty()) {
        EXPECT_EQ(Start(noLine), kServiceAutoStart);
    }
    before[quoted].first = kServiceDemandStart;
    before[longLine].first = kServiceDemandStart;
    EXPECT_EQ(AllStartTypes(), before);
    const std::vector<std::string> log = RunLogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "EnableDisableServiceSection: basic, 10001 entries, 2 services matched"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "TURBO: Service " + longLine + " start mode changed to Manual, result: 0"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "TURBO: cleanup.ini [basic] entry 2 has no path"),
              log.end());

    Options().turbo_basic().value(false);
    EnableDisableServices(0);
    before[quoted].first = kServiceAutoStart;
    before[longLine].first = kServiceAutoStart;
    EXPECT_EQ(AllStartTypes(), before);
    EXPECT_EQ(ReadIni("Main", tag_ + "Gone", "", servicesIni), "Auto");
    EXPECT_EQ(Start(bystander), kServiceAutoStart);
}

TEST_F(ServiceProfilesTest, PrintersOfTheMachine) {
    // A fresh machine has none, so "no_printer" entries apply.
    EXPECT_EQ(CountPrinters(), 0);
    if (machine_.PrefixDir().empty())
        GTEST_SKIP() << "printers can be planted only in a prefix's registry";
    const struct {
        const char* name;
        const char* port;
    } printers[] = {{"Microsoft XPS Document Writer", "XPSPort:"},
                    {"Fax", "SHRFAX:"},
                    {"Office Laser", "CUPS:office"}};
    for (const auto& printer : printers) {
        platform::RegKey key;
        ASSERT_EQ(platform::RegCreateKey(platform::kHkeyLocalMachine,
                                         std::string("System\\CurrentControlSet\\Control\\Print\\"
                                                     "Printers\\") +
                                             printer.name,
                                         platform::kKeyAllAccess | platform::kKeyWow64_64Key, key),
                  platform::kSuccess);
        const std::string port = printer.port;
        ASSERT_EQ(platform::RegSetValue(key, "Port", platform::kRegSz,
                                        reinterpret_cast<const uint8_t*>(port.c_str()),
                                        static_cast<uint32_t>(port.size() + 1)),
                  platform::kSuccess);
    }
    StartRunLog();
    EXPECT_EQ(CountPrinters(), 1);
    const std::vector<std::string> log = RunLogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "Printer found: Fax, SHRFAX:"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Printer found: Office Laser, CUPS:office"),
              log.end());
}

} // namespace
} // namespace lmx::testing
