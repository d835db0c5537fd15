// The whole scan, every option on, over a real machine: the registry of a prefix fresh from
// wineboot (the host build a copy of it, the Windows build the prefix Wine runs in).
//  - Planted problems: one broken and one sound entry for every test of the class, type-library
//    and path-valued families, with names and paths outside ASCII and 32-bit registrations in
//    the "Wow6432Node" branch; every broken one is found once, nothing sound is.
//  - A fresh machine: every finding is printed and confirmed by a check of its own (the file
//    really is absent, the key really holds nothing, the class really is nowhere).
// Entries are planted at the machine's own places in the native view, under names of this run,
// and removed afterwards.
#include "scan_fixture.h"

#include "gui/core/options.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/scan_plan.h"
#include "platform/files.h"
#include "platform/text.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

namespace lmx::testing {
namespace {

using platform::kHkeyClassesRoot;
using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;
using platform::kKeyWow64_64Key;
using platform::kRegSz;

constexpr const char* kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";

/// One finding as the test compares it.
struct Finding {
    int32_t number;
    std::string keyName;
    std::string valueName;
    std::string missing;
    std::string description;

    auto operator<=>(const Finding&) const = default;
};

/// Whether a file or folder is there, asked by listing it rather than by its attributes.
bool Listed(std::string path) {
    while (path.size() > 3 && path.back() == '\\')
        path.pop_back();
    platform::FileFinder finder;
    platform::FindData entry;
    return finder.First(path, entry) == platform::kSuccess;
}

/// The default value of a key as text; empty when the key or value is missing.
std::string DefaultText(uint32_t root, const std::string& path, uint32_t view) {
    platform::RegKey key;
    if (platform::RegOpenKey(root, path, platform::kKeyRead | view, key) != platform::kSuccess)
        return {};
    uint8_t data[2048];
    uint32_t size = sizeof data;
    uint32_t type = 0;
    if (platform::RegQueryValue(key, "", &type, data, &size) != platform::kSuccess)
        return {};
    std::string text(reinterpret_cast<const char*>(data), size);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

/// Whether a key holds nothing: no named value, no default text, and no subkey but (when
/// allowed) an empty "command".
bool HoldsNothing(uint32_t root, const std::string& path, uint32_t view, bool emptyCommandAllowed) {
    platform::RegKey key;
    if (platform::RegOpenKey(root, path, platform::kKeyRead | view, key) != platform::kSuccess)
        return false;
    std::string name;
    for (uint32_t i = 0; platform::RegEnumKey(key, i, name) == platform::kSuccess; ++i) {
        if (!(emptyCommandAllowed && name == "command" &&
              HoldsNothing(root, path + "\\command", view, false)))
            return false;
    }
    for (uint32_t i = 0; platform::RegEnumValue(key, i, name) == platform::kSuccess; ++i) {
        if (!name.empty())
            return false;
    }
    return DefaultText(root, path, view).empty();
}

/// Whether a GUID is a class, type library or interface in either view.
bool GuidAnywhere(const std::string& guid) {
    for (const char* prefix : {"CLSID\\", "TypeLib\\", "Interface\\", "Wow6432Node\\CLSID\\",
                               "Wow6432Node\\TypeLib\\", "Wow6432Node\\Interface\\"}) {
        platform::RegKey key;
        if (platform::RegOpenKey(kHkeyClassesRoot, prefix + guid,
                                 platform::kKeyRead | kKeyWow64_64Key, key) == platform::kSuccess)
            return true;
    }
    for (const char* prefix :
         {"SOFTWARE\\Classes\\CLSID\\", "SOFTWARE\\Wow6432Node\\Classes\\CLSID\\"}) {
        platform::RegKey key;
        if (platform::RegOpenKey(kHkeyLocalMachine, prefix + guid,
                                 platform::kKeyRead | kKeyWow64_64Key, key) == platform::kSuccess)
            return true;
    }
    return false;
}

/// Confirms a finding without the test that made it; empty when confirmed, else the reason.
std::string Unconfirmed(const Problem& p) {
    const uint32_t view = ViewFlag(p.pCureKeyView);
    const std::string& key = p.pCureKeyName;
    const std::string after =
        p.pDescription.substr(std::min(p.pDescription.size(), p.pDescription.rfind(' ') + 1));
    if (!p.pCureMissingfile.empty())
        return Listed(p.pCureMissingfile) ? "the file exists" : "";
    switch (p.pInternalType) {
    case 18:
        return GuidAnywhere(DefaultText(kHkeyClassesRoot, key + "\\CLSID", kKeyWow64_64Key))
                   ? "the class is registered"
                   : "";
    case 42:
    case 43:
        return GuidAnywhere(after) ? "the GUID is registered" : "";
    case 15:
    case 21:
    case 41:
        return DefaultText(p.pCureKeyRoot, key, view).empty() ? "" : "the default value is set";
    case 29:
    case 33:
    case 40:
        return HoldsNothing(p.pCureKeyRoot, key, view, p.pInternalType == 29)
                   ? ""
                   : "the key holds data";
    case 27:
        if (p.pDescription.rfind(GetText(text_keys::kDescriptionBrokenpath) + " ", 0) == 0)
            return Listed(
                       p.pDescription.substr(GetText(text_keys::kDescriptionBrokenpath).size() + 1))
                       ? "the help folder exists"
                       : "";
        return HoldsNothing(p.pCureKeyRoot, key, view, false) ? "" : "the key holds data";
    case 37:
    case 38:
    case 39:
        for (int n = 1; n <= 5; ++n) {
            const std::string tail = classCleaningFunc::PathTail(key, n);
            for (const std::string* folder :
                 {&Folders().userPrograms, &Folders().allUsersPrograms}) {
                if (!tail.empty() &&
                    (Listed(*folder + "\\" + tail) || Listed(*folder + "\\" + tail + ".lnk")))
                    return "the Start-menu entry exists";
            }
        }
        return "";
    default:
        return "no check for this kind of finding";
    }
}

std::ostream& operator<<(std::ostream& out, const Finding& f) {
    return out << "{" << f.number << ", " << f.keyName << ", " << f.valueName << ", " << f.missing
               << ", " << f.description << "}";
}

/// Runs the program's tests by name and goes on past a test the program does not have.
bool RunKnownTests(const structPathToScan& item) {
    for (const NamedScanTest& test : ScanTestTable()) {
        if (test.name == item.testFunction) {
            (CleaningFunc().*test.test)(item);
            break;
        }
    }
    return true;
}

/// A machine with the program's folders in a folder of the test and the registry of the
/// build's wineboot prefix.
class WholeScanTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        // The machine's own Windows folders, so that paths the fresh registry names are looked
        // for where they are.
        std::string folder;
        if (platform::GetWindowsFolder(folder) == platform::kSuccess)
            Folders().windows = folder;
        if (platform::GetSystemFolder(folder) == platform::kSuccess)
            Folders().system = folder;
        userPrograms_ = machine_.Folder() + "\\Programs";
        allUsersPrograms_ = machine_.Folder() + "\\Common Programs";
        for (const std::string& f : {userPrograms_, allUsersPrograms_,
                                     machine_.Folder() + "\\Desktop", machine_.Folder() + "\\Temp"})
            ASSERT_EQ(platform::CreateFolder(f), platform::kSuccess) << f;
        Folders().userPrograms = userPrograms_;
        Folders().allUsersPrograms = allUsersPrograms_;
        Folders().userDesktop = Folders().allUsersDesktop = machine_.Folder() + "\\Desktop";
        Folders().temporary = Folders().cache = machine_.Folder() + "\\Temp";
        Globals().OsVersionCode = GetOsVersionCode();
        UseTemplateDrive();
    }

    void TearDown() override {
        for (auto it = plantedValues_.rbegin(); it != plantedValues_.rend(); ++it) {
            platform::RegKey key;
            if (platform::RegOpenKey(it->first, it->second.first,
                                     platform::kKeyAllAccess | kKeyWow64_64Key,
                                     key) == platform::kSuccess)
                (void)platform::RegDeleteValue(key, it->second.second);
        }
        for (auto it = plantedKeys_.rbegin(); it != plantedKeys_.rend(); ++it)
            DeleteKeyTree(it->first, it->second, kKeyWow64_64Key);
        CleaningSupport().SetTestRunner(nullptr);
        CleaningSupport().ResetScanRange();
        ScanTest::TearDown();
    }

    /// The host build's scratch machine has an empty drive C:; the whole scan wants the one
    /// wineboot made, which it only reads.
    void UseTemplateDrive() {
#ifndef _WIN32
        const char* tmpl = std::getenv("LMX_TEMPLATE_PREFIX");
        ASSERT_TRUE(tmpl && *tmpl) << "the whole scan needs the build's wineboot prefix";
        namespace fs = std::filesystem;
        const fs::path link = fs::path(machine_.PrefixDir()) / "dosdevices" / "c:";
        std::error_code error;
        fs::remove(link, error);
        fs::create_directory_symlink(fs::path(tmpl) / "drive_c", link, error);
        ASSERT_FALSE(error) << error.message();
#endif
    }

    /// Runs the whole plan with every scan option on; the findings in the order found.
    std::vector<Finding> RunWholeScan(const std::string& tag) {
        for (const ScanPlanEntry& entry : kScanPlanEntries)
            (Options().*entry.option)().value(true);
        classCleaningSupport& support = CleaningSupport();
        support.ResetScanRange();
        support.SetTestRunner(RunKnownTests);
        support.BuildScanPlan();
        while (support.NextScan()) {
        }
        std::vector<Finding> findings;
        for (int32_t i = 1; i <= ProblemCollection().Count(); ++i) {
            const ProblemRef p = ProblemCollection().Problem(i);
            // What the machine itself has to repair: printed, and confirmed each.
            if ((p->pName() + p->pCureKeyName + p->pCureKeyValueName + p->pCureMissingfile +
                 p->pDescription)
                    .find(tag) == std::string::npos) {
                std::printf("fresh machine finding: %d\t%s\t%s\n", p->pInternalType,
                            p->uid().c_str(), p->pDescription.c_str());
                const std::string reason = Unconfirmed(*p);
                EXPECT_EQ(reason, "") << p->uid() << " " << p->pDescription;
                continue;
            }
            findings.push_back({p->pInternalType,
                                std::string(RootKeyName(p->pCureKeyRoot)) + "\\" + p->pCureKeyName,
                                p->pCureKeyValueName, p->pCureMissingfile, p->pDescription});
        }
        return findings;
    }

    /// Creates a key (a path in the native view) that is removed with everything below it.
    void NewKey(uint32_t root, const std::string& path) {
        platform::RegKey key;
        ASSERT_EQ(
            platform::RegCreateKey(root, path, platform::kKeyAllAccess | kKeyWow64_64Key, key),
            platform::kSuccess)
            << path;
        plantedKeys_.emplace_back(root, path);
    }
    /// Writes a value into a key of the test's own (created when missing).
    void Set(uint32_t root, const std::string& path, const std::string& name, uint32_t type,
             const std::string& data) const {
        platform::RegKey key;
        ASSERT_EQ(
            platform::RegCreateKey(root, path, platform::kKeyAllAccess | kKeyWow64_64Key, key),
            platform::kSuccess)
            << path;
        ASSERT_EQ(platform::RegSetValue(key, name, type,
                                        reinterpret_cast<const uint8_t*>(data.data()),
                                        static_cast<uint32_t>(data.size())),
                  platform::kSuccess)
            << path << " " << name;
    }
    void SetRaw(uint32_t root, const std::string& path, const std::string& name, uint32_t type,
                const std::string& bytes) const {
        platform::RegKey key;
        ASSERT_EQ(
            platform::RegCreateKey(root, path, platform::kKeyAllAccess | kKeyWow64_64Key, key),
            platform::kSuccess);
        ASSERT_EQ(platform::RegSetValueRaw(key, name, type,
                                           reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<uint32_t>(bytes.size())),
                  platform::kSuccess);
    }
    /// Writes a value into a key the machine has: only the value is removed afterwards.
    void SetInMachineKey(uint32_t root, const std::string& path, const std::string& name,
                         uint32_t type, const std::string& data) {
        Set(root, path, name, type, data);
        plantedValues_.push_back({root, {path, name}});
    }

    std::string userPrograms_;
    std::string allUsersPrograms_;
    std::vector<std::pair<uint32_t, std::string>> plantedKeys_;
    std::vector<std::pair<uint32_t, std::pair<std::string, std::string>>> plantedValues_;
};

std::string Hex12(uint64_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%012llX",
                  static_cast<unsigned long long>(value & 0xFFFFFFFFFFFFull));
    return text;
}

/// The data of "SlowInfoCache": a header, then the program path in UTF-16LE, NUL-padded.
std::string SlowInfoCache(const std::u16string& path) {
    return std::string(28, '\x01') + Utf16Bytes(path) + std::string(8, '\0');
}

std::string Multi(std::initializer_list<std::string> strings) {
    std::string data;
    for (const std::string& text : strings)
        data += text + '\0';
    return data + '\0';
}

// One run serves both: the planted entries carry the run's tag, the fresh machine's own
// findings do not.
TEST_F(WholeScanTest, PlantedProblemsFoundOnceEachAndFreshMachineFindingsConfirmed) {
    std::random_device random;
    const std::string tag = Hex12((uint64_t{random()} << 32) | random());
    auto guid = [&](char n) {
        return std::string("{0000000") + n + "-4C4D-4000-8000-" + tag + "}";
    };
    const std::string name = "Lumavex_" + tag + "_Ж";

    // Files: what exists lies in a folder with a name outside ASCII; "Gone" does not exist.
    const std::string apps = machine_.Folder() + "\\Программы_" + tag;
    const std::string gone = apps + "\\Gone";
    const std::string app = apps + "\\приложение.exe";
    const std::string dll = apps + "\\библиотека.dll";
    for (const std::string& file :
         {app, dll, apps + "\\Шрифт.ttf", apps + "\\справка.hlp", apps + "\\lib.ocx",
          userPrograms_ + "\\Ünïcode " + tag + "\\x.lnk"})
        MakeFile(file);

    const std::string classes = "Software\\Classes";
    const std::string classes32 = "Software\\Classes\\Wow6432Node";
    const std::string uninstall = std::string(kCurrentVersion) + "\\Uninstall";
    const std::string uninstall32 =
        "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

    // Programmatic identifiers: a missing class; a class registered only in the 32-bit branch.
    Set(kHkeyLocalMachine, classes + "\\" + name + ".Broken\\CLSID", "", kRegSz, guid('1'));
    plantedKeys_.emplace_back(kHkeyLocalMachine, classes + "\\" + name + ".Broken");
    Set(kHkeyLocalMachine, classes + "\\" + name + ".Sound\\CLSID", "", kRegSz, guid('2'));
    plantedKeys_.emplace_back(kHkeyLocalMachine, classes + "\\" + name + ".Sound");
    NewKey(kHkeyLocalMachine, classes32 + "\\CLSID\\" + guid('2'));
    Set(kHkeyLocalMachine, classes32 + "\\CLSID\\" + guid('2') + "\\InprocServer32", "", kRegSz,
        dll);
    // Class servers: a missing DLL, an existing one; an empty local server, an existing one.
    for (char n : {'3', '4', '6', '7'})
        NewKey(kHkeyLocalMachine, classes + "\\CLSID\\" + guid(n));
    Set(kHkeyLocalMachine, classes + "\\CLSID\\" + guid('3') + "\\InprocServer32", "", kRegSz,
        gone + "\\сервер.dll");
    Set(kHkeyLocalMachine, classes + "\\CLSID\\" + guid('4') + "\\InprocServer32", "", kRegSz, dll);
    Set(kHkeyLocalMachine, classes + "\\CLSID\\" + guid('6') + "\\LocalServer32", "", kRegSz, "");
    Set(kHkeyLocalMachine, classes + "\\CLSID\\" + guid('6') + "\\LocalServer32", "Ключ", kRegSz,
        "x");
    Set(kHkeyLocalMachine, classes + "\\CLSID\\" + guid('7') + "\\LocalServer32", "", kRegSz,
        "\"" + app + "\" /automation");
    // Type libraries, in both branches as a library registered for both kinds of program is:
    // a missing .ocx with a help folder that is gone; an existing .ocx with a missing .txt
    // (not a library file) and an existing help folder.
    for (const std::string& base : {classes, classes32}) {
        NewKey(kHkeyLocalMachine, base + "\\TypeLib\\" + guid('8'));
        Set(kHkeyLocalMachine, base + "\\TypeLib\\" + guid('8') + "\\1.0\\0\\win32", "", kRegSz,
            gone + "\\элемент.ocx");
        Set(kHkeyLocalMachine, base + "\\TypeLib\\" + guid('8') + "\\1.0\\HELPDIR", "", kRegSz,
            gone + "\\Справка");
        NewKey(kHkeyLocalMachine, base + "\\TypeLib\\" + guid('9'));
        Set(kHkeyLocalMachine, base + "\\TypeLib\\" + guid('9') + "\\2.1\\0\\win32", "", kRegSz,
            apps + "\\lib.ocx");
        Set(kHkeyLocalMachine, base + "\\TypeLib\\" + guid('9') + "\\2.1\\0\\win32", "", kRegSz,
            apps + "\\lib.ocx");
        Set(kHkeyLocalMachine, base + "\\TypeLib\\" + guid('9') + "\\2.2\\0\\win32", "", kRegSz,
            gone + "\\readme.txt");
        Set(kHkeyLocalMachine, base + "\\TypeLib\\" + guid('9') + "\\2.1\\HELPDIR", "", kRegSz,
            apps);
    }
    // Interfaces: a missing type library; an existing one and a proxy class of the 32-bit branch.
    NewKey(kHkeyLocalMachine, classes + "\\Interface\\" + guid('A'));
    Set(kHkeyLocalMachine, classes + "\\Interface\\" + guid('A') + "\\TypeLib", "", kRegSz,
        guid('B'));
    NewKey(kHkeyLocalMachine, classes + "\\Interface\\" + guid('C'));
    Set(kHkeyLocalMachine, classes + "\\Interface\\" + guid('C') + "\\TypeLib", "", kRegSz,
        guid('9'));
    Set(kHkeyLocalMachine, classes + "\\Interface\\" + guid('C') + "\\ProxyStubClsid32", "", kRegSz,
        guid('2'));

    // Application paths: one value broken (sound), both broken (two findings).
    const std::string appPaths = std::string(kCurrentVersion) + "\\App Paths\\";
    NewKey(kHkeyLocalMachine, appPaths + name + "_one.exe");
    Set(kHkeyLocalMachine, appPaths + name + "_one.exe", "", kRegSz, gone + "\\one.exe");
    Set(kHkeyLocalMachine, appPaths + name + "_one.exe", "Path", kRegSz, apps);
    NewKey(kHkeyLocalMachine, appPaths + name + "_both.exe");
    Set(kHkeyLocalMachine, appPaths + name + "_both.exe", "", kRegSz, gone + "\\обе.exe");
    Set(kHkeyLocalMachine, appPaths + name + "_both.exe", "Path", kRegSz, gone + "\\Папка_3");
    // Uninstall commands.
    NewKey(kHkeyLocalMachine, uninstall + "\\" + name + "_broken");
    Set(kHkeyLocalMachine, uninstall + "\\" + name + "_broken", "UninstallString", kRegSz,
        gone + "\\удалить.exe");
    NewKey(kHkeyLocalMachine, uninstall + "\\" + name + "_sound");
    Set(kHkeyLocalMachine, uninstall + "\\" + name + "_sound", "UninstallString", kRegSz,
        "\"" + app + "\" /uninstall");
    // Empty GUID-named uninstall keys of 32-bit programs: one empty, one with a name.
    NewKey(kHkeyLocalMachine, uninstall32 + "\\" + guid('D'));
    Set(kHkeyLocalMachine, uninstall32 + "\\" + guid('D'), "", kRegSz, "");
    NewKey(kHkeyLocalMachine, uninstall32 + "\\" + guid('E'));
    Set(kHkeyLocalMachine, uninstall32 + "\\" + guid('E'), "DisplayName", kRegSz, "Программа");
    // Autostart entries with arguments, for the machine and the user.
    const std::string run = std::string(kCurrentVersion) + "\\Run";
    SetInMachineKey(kHkeyLocalMachine, run, name + " broken", kRegSz, gone + "\\старт.exe -min");
    SetInMachineKey(kHkeyLocalMachine, run, name + " sound", kRegSz, app + " -min");
    SetInMachineKey(kHkeyCurrentUser, run, name + " broken", kRegSz, gone + "\\старт.exe /tray");
    SetInMachineKey(kHkeyCurrentUser, run, name + " sound", kRegSz, app + " /tray");
    // Font files.
    const std::string fonts = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
    SetInMachineKey(kHkeyLocalMachine, fonts, name + " broken (TrueType)", kRegSz,
                    gone + "\\Шрифт.ttf");
    SetInMachineKey(kHkeyLocalMachine, fonts, name + " sound (TrueType)", kRegSz,
                    apps + "\\Шрифт.ttf");
    // Shared DLLs and installer folders of 32-bit programs: the value name is the path.
    const std::string current32 = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion";
    SetInMachineKey(kHkeyLocalMachine, current32 + "\\SharedDLLs", gone + "\\общая.dll",
                    platform::kRegDword, "\x01\0\0\0");
    SetInMachineKey(kHkeyLocalMachine, current32 + "\\SharedDLLs", dll, platform::kRegDword,
                    "\x01\0\0\0");
    SetInMachineKey(kHkeyLocalMachine, current32 + "\\Installer\\Folders", gone + "\\Установка_1\\",
                    kRegSz, "");
    SetInMachineKey(kHkeyLocalMachine, current32 + "\\Installer\\Folders", apps + "\\", kRegSz, "");
    // Network shares: a missing folder, an existing one, and a hidden share never tested.
    const std::string shares = "SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\Shares";
    SetInMachineKey(kHkeyLocalMachine, shares, name + "_broken", platform::kRegMultiSz,
                    Multi({"CSCFlags=0", "Path=" + gone + "\\Общий_2", "Type=0"}));
    SetInMachineKey(kHkeyLocalMachine, shares, name + "_sound", platform::kRegMultiSz,
                    Multi({"Path=" + apps, "Type=0"}));
    SetInMachineKey(kHkeyLocalMachine, shares, name + "$", platform::kRegMultiSz,
                    Multi({"Path=" + gone}));
    // Help files: the name is the file, the data its folder.
    const std::string help = "Software\\Microsoft\\Windows\\Help";
    SetInMachineKey(kHkeyLocalMachine, help, name + ".hlp", kRegSz, gone);
    SetInMachineKey(kHkeyLocalMachine, help, "справка.hlp", kRegSz, apps);
    // Start-menu order keys: an entry nobody has, and one whose folder exists.
    const std::string order =
        std::string(kCurrentVersion) + "\\Explorer\\MenuOrder\\Start Menu2\\Programs\\";
    NewKey(kHkeyCurrentUser, order + name + " Удалено");
    NewKey(kHkeyCurrentUser, order + "Ünïcode " + tag);
    // The add-or-remove-programs cache of 64-bit and of 32-bit programs: an entry of each.
    for (const std::string& current : {std::string(kCurrentVersion), current32}) {
        const std::string cache = current + "\\App Management\\ARPCache\\";
        NewKey(kHkeyLocalMachine, cache + name + "_broken");
        SetRaw(kHkeyLocalMachine, cache + name + "_broken", "SlowInfoCache", platform::kRegBinary,
               SlowInfoCache(platform::Utf8ToUtf16(gone + "\\кэш.exe")));
        NewKey(kHkeyLocalMachine, cache + name + "_sound");
        SetRaw(kHkeyLocalMachine, cache + name + "_sound", "SlowInfoCache", platform::kRegBinary,
               SlowInfoCache(platform::Utf8ToUtf16(app)));
    }
    if (HasFatalFailure())
        return;

    const std::string wrong = GetText(text_keys::kDescriptionWronglink) + " ";
    const std::string empty = GetText(text_keys::kDescriptionRegistryEmptyvalue);
    const std::string hklm = "HKLM\\";
    const std::string hkcu = "HKCU\\";
    const std::string hkcr = "HKCR\\";
    const std::string ctl = "CLSID\\" + guid('6') + "\\LocalServer32";
    const std::string lib = "Typelib\\" + guid('8') + "\\1.0";
    const std::vector<Finding> expected = {
        {18, hkcr + name + ".Broken", "", "", GetText(text_keys::kDescriptionActivex)},
        {15, hkcr + "CLSID\\" + guid('3') + "\\InprocServer32", "", gone + "\\сервер.dll",
         wrong + gone + "\\сервер.dll"},
        {21, hkcr + ctl, "", "", empty + " HKCR\\" + ctl},
        {31, hkcr + lib + "\\0\\win32", "", gone + "\\элемент.ocx", wrong + gone + "\\элемент.ocx"},
        {27, hkcr + lib + "\\HELPDIR", "", "",
         GetText(text_keys::kDescriptionBrokenpath) + " " + gone + "\\Справка"},
        {43, hkcr + "Interface\\" + guid('A') + "\\TypeLib", "", "",
         GetText(text_keys::kDescriptionMisssigTypelib, "Missing type library") + " " + guid('B')},
        {3, hklm + "SOFTWARE" + appPaths.substr(8) + name + "_both.exe", "", gone + "\\обе.exe",
         wrong + gone + "\\обе.exe"},
        {3, hklm + "SOFTWARE" + appPaths.substr(8) + name + "_both.exe", "path", gone + "\\Папка_3",
         wrong + gone + "\\Папка_3"},
        {4, hklm + uninstall + "\\" + name + "_broken", "UninstallString", gone + "\\удалить.exe",
         wrong + gone + "\\удалить.exe"},
        {40,
         hklm + "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
             guid('D'),
         "", "",
         empty + hklm + "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
             guid('D')},
        {5, hklm + "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", name + " broken",
         gone + "\\старт.exe -min", wrong + gone + "\\старт.exe -min"},
        {6, hkcu + "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", name + " broken",
         gone + "\\старт.exe /tray", wrong + gone + "\\старт.exe /tray"},
        {8, hklm + fonts, name + " broken (TrueType)", gone + "\\Шрифт.ttf",
         wrong + gone + "\\Шрифт.ttf"},
        {9, hklm + "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
         gone + "\\общая.dll", gone + "\\общая.dll", wrong + gone + "\\общая.dll"},
        {16, hklm + "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders",
         gone + "\\Установка_1\\", gone + "\\Установка_1", wrong + gone + "\\Установка_1"},
        {24, hklm + shares, name + "_broken", gone + "\\Общий_2", wrong + gone + "\\Общий_2"},
        {34, hklm + help, name + ".hlp", gone + "\\" + name + ".hlp",
         wrong + gone + "\\" + name + ".hlp"},
        {39, hkcu + "SOFTWARE" + order.substr(8) + name + " Удалено", "", "", wrong},
        {20,
         hklm + "Software\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\" + name +
             "_broken",
         "SlowInfoCache", gone + "\\кэш.exe", wrong + gone + "\\кэш.exe"},
        {20,
         hklm +
             "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App "
             "Management\\ARPCache\\" +
             name + "_broken",
         "SlowInfoCache", gone + "\\кэш.exe", wrong + gone + "\\кэш.exe"},
    };

    // The machine's own findings are confirmed one by one inside the run.
    const std::vector<Finding> planted = RunWholeScan(tag);
    EXPECT_EQ(std::multiset<Finding>(planted.begin(), planted.end()),
              std::multiset<Finding>(expected.begin(), expected.end()));
    // Each finding was reported once: a second report of the same problem would show as a
    // second "Problem:" line.
    std::map<std::string, int> reports;
    for (const std::string& line : ProblemLogTexts()) {
        if (line.find(tag) != std::string::npos)
            ++reports[line];
    }
    for (const auto& [line, times] : reports)
        EXPECT_EQ(times, 1) << line;
}

} // namespace
} // namespace lmx::testing
