// A 64-bit machine keeps two registry views. Pairs planted at the machine's own places (a broken
// entry only in the native view, one only in the 32-bit view, a sound one in each) for every plan
// entry whose two views are different keys: each broken one is found once, under the key where
// its view keeps it; the repair deletes exactly that entry and the undo brings it back, and the
// other view is never touched. A key both views share (the application paths) is judged once.
// The host build plants into a copy of the wineboot prefix, the Windows build into Wine's own
// registry.
#include "tests/gui/repair/repair_fixture.h"

#include "gui/core/folders.h"
#include "gui/core/options.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/scan_plan.h"
#include "platform/text.h"
#include "tests/gui/scan/scan_options_guard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <tuple>

namespace lmx::testing {
namespace {

using platform::kHkeyClassesRoot;
using platform::kHkeyLocalMachine;
using platform::kKeyWow64_32Key;
using platform::kKeyWow64_64Key;
using platform::kRegSz;

constexpr const char* kCurrentVersion = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kCurrentVersion32 =
    "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion";

/// One finding as compared: number, the key where it lies (ASCII letters in lower case: the plan
/// spells each entry's path its own way), the value, the view it was read in.
using Found = std::tuple<int32_t, std::string, std::string, RegistryView>;

Found MakeFound(int32_t number, std::string key, std::string value) {
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return {number, std::move(key), std::move(value), RegistryView::k64Bit};
}

/// A registry entry planted for the test: where it lies (native view, stored path) and whether
/// it is a value of a key the machine has or a key of its own.
struct Planted {
    uint32_t root;
    std::string key;
    std::string value; ///< empty: the key itself was planted
    bool broken;
};

class BothViewsTest : public RepairTest {
protected:
    void SetUp() override {
        RepairTest::SetUp();
        std::string folder;
        if (platform::GetWindowsFolder(folder) == platform::kSuccess)
            Folders().windows = folder;
        if (platform::GetSystemFolder(folder) == platform::kSuccess)
            Folders().system = folder;
    }

    /// The machine's own paths are looked for where they are: the host build's scratch
    /// machine borrows drive C: of the wineboot prefix, which the scan only reads.
    void BorrowTemplateDrive() {
#ifndef _WIN32
        const char* tmpl = std::getenv("LMX_TEMPLATE_PREFIX");
        ASSERT_TRUE(tmpl && *tmpl) << "the test needs the build's wineboot prefix";
        namespace fs = std::filesystem;
        const fs::path link = fs::path(machine_.PrefixDir()) / "dosdevices" / "c:";
        std::error_code error;
        fs::remove(link, error);
        fs::create_directory_symlink(fs::path(tmpl) / "drive_c", link, error);
        ASSERT_FALSE(error) << error.message();
#endif
    }

    void TearDown() override {
        for (auto it = planted_.rbegin(); it != planted_.rend(); ++it) {
            if (it->value.empty()) {
                DeleteKeyTree(it->root, it->key, kKeyWow64_64Key);
                continue;
            }
            platform::RegKey key;
            if (platform::RegOpenKey(it->root, it->key, platform::kKeyAllAccess | kKeyWow64_64Key,
                                     key) == platform::kSuccess)
                (void)platform::RegDeleteValue(key, it->value);
        }
        CleaningSupport().ResetScanRange();
        RepairTest::TearDown();
    }

    /// Writes a value the way a program of one kind does: through view, at the path it names.
    /// stored is where that view keeps it, as the finding will name it.
    void Put(uint32_t root, const std::string& path, uint32_t view, const std::string& stored,
             const std::string& name, uint32_t type, const std::string& data, bool broken,
             bool ownKey) {
        platform::RegKey key;
        ASSERT_EQ(platform::RegCreateKey(root, path, platform::kKeyAllAccess | view, key),
                  platform::kSuccess)
            << path;
        ASSERT_EQ(platform::RegSetValue(key, name, type,
                                        reinterpret_cast<const uint8_t*>(data.data()),
                                        static_cast<uint32_t>(data.size())),
                  platform::kSuccess)
            << path << " " << name;
        planted_.push_back({root, stored, ownKey ? std::string() : name, broken});
    }

    /// Snapshots of every planted key (values: their containing key), in the native view at
    /// the path where each lies.
    std::map<std::string, std::string> Snapshots() const {
        std::map<std::string, std::string> shots;
        for (const Planted& p : planted_) {
            std::string text;
            if (RegExportText(p.root, p.key, RegistryView::k64Bit, text) != platform::kSuccess)
                text = "<missing>";
            shots[std::string(RootKeyName(p.root)) + "\\" + p.key] = text;
        }
        return shots;
    }

    /// Whether a planted entry is still there.
    static bool Present(const Planted& p) {
        platform::RegKey key;
        if (platform::RegOpenKey(p.root, p.key, platform::kKeyRead | kKeyWow64_64Key, key) !=
            platform::kSuccess)
            return false;
        if (p.value.empty())
            return true;
        uint32_t size = 0;
        return platform::RegQueryValueRaw(key, p.value, nullptr, nullptr, &size) ==
               platform::kSuccess;
    }

    /// Twelve hexadecimal digits of chance, so that keys planted by two runs never meet.
    static std::string RandomTag() {
        std::mt19937_64 random(std::random_device{}());
        char text[16];
        std::snprintf(text, sizeof text, "%012llX",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        return text;
    }

    std::vector<Planted> planted_;
};

TEST_F(BothViewsTest, EachViewsBrokenEntryIsFoundRepairedAndRestoredInItsOwnKey) {
    BorrowTemplateDrive();
    if (HasFatalFailure())
        return;
    const std::string tag = RandomTag();
    auto guid = [&](char n) {
        return std::string("{0000000") + n + "-4C4D-4000-8000-" + tag + "}";
    };
    const std::string gone = machine_.Folder() + "\\Gone_" + tag;
    const std::string dll = machine_.Folder() + "\\Программы_" + tag + "\\библиотека.dll";
    MakeFile(dll);
    const std::string name = "Lumavex_" + tag + "_Ж";

    std::vector<Found> expected;
    // Values of keys both kinds of program have: autostart, shared DLLs, installer folders, help.
    const std::string run = std::string(kCurrentVersion) + "\\Run";
    const std::string run32 = std::string(kCurrentVersion32) + "\\Run";
    const std::string dlls = std::string(kCurrentVersion) + "\\SharedDLLs";
    const std::string dlls32 = std::string(kCurrentVersion32) + "\\SharedDLLs";
    const std::string folders = std::string(kCurrentVersion) + "\\Installer\\Folders";
    const std::string folders32 = std::string(kCurrentVersion32) + "\\Installer\\Folders";
    const std::string help = "Software\\Microsoft\\Windows\\Help";
    const std::string help32 = "Software\\Wow6432Node\\Microsoft\\Windows\\Help";
    const std::string dword("\x01\0\0\0", 4);
    struct ViewOf {
        uint32_t flag;
        const char* label;
    };
    for (const auto& [flag, label] :
         {ViewOf{kKeyWow64_64Key, "64"}, ViewOf{kKeyWow64_32Key, "32"}}) {
        const bool native = flag == kKeyWow64_64Key;
        const std::string suffix = std::string(" ") + label;
        Put(kHkeyLocalMachine, run, flag, native ? run : run32, name + " broken" + suffix, kRegSz,
            gone + "\\старт" + label + ".exe -min", true, false);
        Put(kHkeyLocalMachine, run, flag, native ? run : run32, name + " sound" + suffix, kRegSz,
            dll + " -min", false, false);
        expected.push_back(
            MakeFound(5, "HKLM\\" + (native ? run : run32), name + " broken" + suffix));
        const std::string missingDll = gone + "\\общая" + label + ".dll";
        Put(kHkeyLocalMachine, dlls, flag, native ? dlls : dlls32, missingDll, platform::kRegDword,
            dword, true, false);
        Put(kHkeyLocalMachine, dlls, flag, native ? dlls : dlls32, dll, platform::kRegDword, dword,
            false, false);
        expected.push_back(MakeFound(9, "HKLM\\" + (native ? dlls : dlls32), missingDll));
        const std::string missingFolder = gone + "\\Установка" + label + "\\";
        Put(kHkeyLocalMachine, folders, flag, native ? folders : folders32, missingFolder, kRegSz,
            "", true, false);
        expected.push_back(MakeFound(16, "HKLM\\" + (native ? folders : folders32), missingFolder));
        Put(kHkeyLocalMachine, help, flag, native ? help : help32, name + label + ".hlp", kRegSz,
            gone, true, false);
        expected.push_back(
            MakeFound(34, "HKLM\\" + (native ? help : help32), name + label + ".hlp"));

        // Keys of their own: uninstall entries, empty GUID-named ones, the programs cache.
        const std::string uninstall =
            std::string(native ? kCurrentVersion : kCurrentVersion32) + "\\Uninstall\\";
        const std::string asNamed = std::string(kCurrentVersion) + "\\Uninstall\\";
        Put(kHkeyLocalMachine, asNamed + name + "_broken" + label, flag,
            uninstall + name + "_broken" + label, "UninstallString", kRegSz,
            gone + "\\удалить" + label + ".exe", true, true);
        Put(kHkeyLocalMachine, asNamed + name + "_sound" + label, flag,
            uninstall + name + "_sound" + label, "UninstallString", kRegSz, "\"" + dll + "\"",
            false, true);
        expected.push_back(
            MakeFound(4, "HKLM\\" + uninstall + name + "_broken" + label, "UninstallString"));
        const std::string empty = guid(native ? '1' : '2');
        Put(kHkeyLocalMachine, asNamed + empty, flag, uninstall + empty, "", kRegSz, "", true,
            true);
        Put(kHkeyLocalMachine, asNamed + guid(native ? '3' : '4'), flag,
            uninstall + guid(native ? '3' : '4'), "DisplayName", kRegSz, "Программа", false, true);
        expected.push_back(MakeFound(40, "HKLM\\" + uninstall + empty, ""));
        const std::string cache = std::string(native ? kCurrentVersion : kCurrentVersion32) +
                                  "\\App Management\\ARPCache\\";
        const std::string cacheNamed =
            std::string(kCurrentVersion) + "\\App Management\\ARPCache\\";
        const std::u16string missingProgram =
            platform::Utf8ToUtf16(gone + "\\кэш" + label + ".exe");
        Put(kHkeyLocalMachine, cacheNamed + name + label, flag, cache + name + label,
            "SlowInfoCache", platform::kRegBinary,
            std::string(28, '\x01') + Utf16Bytes(missingProgram) + std::string(8, '\0'), true,
            true);
        expected.push_back(MakeFound(20, "HKLM\\" + cache + name + label, "SlowInfoCache"));

        // Classes: a server that is gone, a sound one, an interface naming no type library.
        const std::string classes = native ? "" : "Wow6432Node\\";
        const std::string broken = "CLSID\\" + guid(native ? '5' : '6');
        Put(kHkeyClassesRoot, broken + "\\InprocServer32", flag, classes + broken, "", kRegSz,
            gone + "\\сервер" + label + ".dll", true, true);
        expected.push_back(MakeFound(15, "HKCR\\" + classes + broken + "\\InprocServer32", ""));
        const std::string sound = "CLSID\\" + guid(native ? '7' : '8');
        Put(kHkeyClassesRoot, sound + "\\InprocServer32", flag, classes + sound, "", kRegSz, dll,
            false, true);
        const std::string face = "Interface\\" + guid(native ? '9' : 'A');
        Put(kHkeyClassesRoot, face + "\\TypeLib", flag, classes + face, "", kRegSz, guid('B'), true,
            true);
        expected.push_back(MakeFound(43, "HKCR\\" + classes + face + "\\TypeLib", ""));
    }
    // An extension only a 32-bit program registered, in the 32-bit view's own classes (Wine and
    // Windows 7 share new ones; older systems and upgraded machines keep such keys).
    const std::string ext = ".lmx" + tag;
    Put(kHkeyClassesRoot, ext, kKeyWow64_64Key, ext, "", kRegSz, "Lumavex.Missing" + tag, true,
        true);
    Put(kHkeyClassesRoot, "Wow6432Node\\" + ext + "32", kKeyWow64_64Key,
        "Wow6432Node\\" + ext + "32", "", kRegSz, "Lumavex.Missing" + tag, true, true);
    expected.push_back(MakeFound(36, "HKCR\\" + ext, ""));
    expected.push_back(MakeFound(36, "HKCR\\Wow6432Node\\" + ext + "32", ""));
    // A key both views share: judged once, as the native key it is.
    const std::string appPath = std::string(kCurrentVersion) + "\\App Paths\\" + name + ".exe";
    Put(kHkeyLocalMachine, appPath, kKeyWow64_32Key, appPath, "", kRegSz, gone + "\\app.exe", true,
        true);
    expected.push_back(MakeFound(3, "HKLM\\" + appPath, ""));
    if (HasFatalFailure())
        return;

    // The plan's entries concerned, in both views, run by the program's own tests.
    classCleaningSupport& support = CleaningSupport();
    support.ResetScanRange();
    const std::set<int32_t> concerned = {3, 4, 5, 9, 15, 16, 20, 34, 36, 40, 43};
    for (const ScanPlanEntry& entry : kScanPlanEntries) {
        if (entry.source == PlanSource::kRegistry && concerned.contains(entry.id))
            support.AddRegistryEntry(entry);
    }
    EXPECT_GT(support.PlannedItemsPerView().wow64, 0u);
    while (support.NextScan()) {
    }
    // The machine's own findings (the whole-scan test confirms them) are not this test's to
    // repair.
    std::vector<std::string> own;
    for (int32_t i = 1; i <= ProblemCollection().Count(); ++i) {
        const ProblemRef p = ProblemCollection().Problem(i);
        if ((p->pName() + p->pCureKeyName + p->pCureKeyValueName).find(tag) == std::string::npos)
            own.push_back(p->uid());
    }
    for (const std::string& uid : own) {
        std::printf("fresh machine finding: %s\n", uid.c_str());
        ProblemCollection().RemoveByUID(uid);
    }
    std::vector<Found> found;
    for (int32_t i = 1; i <= ProblemCollection().Count(); ++i) {
        const ProblemRef p = ProblemCollection().Problem(i);
        Found f = MakeFound(p->pInternalType,
                            std::string(RootKeyName(p->pCureKeyRoot)) + "\\" + p->pCureKeyName,
                            p->pCureKeyValueName);
        std::get<3>(f) = p->pCureKeyView;
        found.push_back(std::move(f));
    }
    const std::multiset<Found> foundSet(found.begin(), found.end());
    const std::multiset<Found> expectedSet(expected.begin(), expected.end());
    for (const Found& f : expectedSet)
        EXPECT_EQ(foundSet.count(f), 1u) << "expected once: " << std::get<0>(f) << " "
                                         << std::get<1>(f) << " [" << std::get<2>(f) << "]";
    for (const Found& f : foundSet)
        EXPECT_TRUE(expectedSet.contains(f))
            << "not expected: " << std::get<0>(f) << " " << std::get<1>(f) << " [" << std::get<2>(f)
            << "] " << ViewName(std::get<3>(f));
    std::set<std::string> uids;
    for (int32_t i = 1; i <= ProblemCollection().Count(); ++i)
        EXPECT_TRUE(uids.insert(ProblemCollection().Problem(i)->uid()).second)
            << "each finding has its own identifier: " << ProblemCollection().Problem(i)->uid();

    // The plan's log says where each entry was listed.
    const std::vector<std::string> log = RunLogTexts();
    auto logged = [&](const std::string& line) {
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& text) { return text.rfind(line, 0) == 0; });
    };
    EXPECT_TRUE(logged("AddRegistrySub: HKLM\\" + run + ", 64-bit view, "));
    EXPECT_TRUE(logged("AddRegistrySub: HKLM\\" + run32 + ", 32-bit view, "));
    EXPECT_TRUE(logged("AddRegistrySub: HKLM\\" + std::string(kCurrentVersion) +
                       "\\App Paths, 32-bit view: the same key as the 64-bit view"));

    // The repair deletes exactly the broken entries; the undo gives everything back.
    const std::map<std::string, std::string> before = Snapshots();
    runRepair(view_);
    EXPECT_EQ(ProblemCollection().Count(), 0);
    const std::map<std::string, std::string> repaired = Snapshots();
    for (const Planted& p : planted_) {
        const std::string at = std::string(RootKeyName(p.root)) + "\\" + p.key;
        // A value is gone or kept; a key of its own is changed (its value, subkey or itself
        // deleted) or left exactly as it was.
        if (!p.value.empty())
            EXPECT_EQ(Present(p), !p.broken) << at << " " << p.value;
        else
            EXPECT_EQ(repaired.at(at) == before.at(at), !p.broken) << at;
    }
    if (HasFailure()) {
        for (const std::string& line : AppLogTexts())
            std::printf("app log: %s\n", line.c_str());
    }
    Roollback().Reload();
    ASSERT_TRUE(Roollback().RestoreSet("1"));
    EXPECT_EQ(Snapshots(), before);
}

// Before the scan judged both views, the entries of the 32-bit view's shared DLLs, empty
// uninstall keys and classes were named as that view names them, without the "Wow6432Node"
// step: lines of "ignorelist.ini" and counts of "selflearning.ini" of that time still hold for
// them. A scan leaves the list as it is; a count goes on under today's identifier.
TEST_F(BothViewsTest, EarlierIgnoreLinesAndCountsOfThe32BitViewStillHold) {
    BorrowTemplateDrive();
    if (HasFatalFailure())
        return;
    const std::string tag = RandomTag();
    const std::string gone = machine_.Folder() + "\\Gone " + tag;
    const std::string dword("\x01\0\0\0", 4);

    const std::string dlls = std::string(kCurrentVersion) + "\\SharedDLLs";
    const std::string dlls32 = std::string(kCurrentVersion32) + "\\SharedDLLs";
    const std::string ignored = gone + "\\ignored.dll";
    const std::string counted = gone + "\\counted.dll";
    const std::string fresh = gone + "\\fresh.dll";
    for (const std::string& dll : {ignored, counted, fresh})
        Put(kHkeyLocalMachine, dlls, kKeyWow64_32Key, dlls32, dll, platform::kRegDword, dword, true,
            false);
    // A native entry that no line names.
    const std::string native = gone + "\\native.dll";
    Put(kHkeyLocalMachine, dlls, kKeyWow64_64Key, dlls, native, platform::kRegDword, dword, true,
        false);
    const std::string emptyKey = "Uninstall\\{0000000E-4C4D-4000-8000-" + tag + "}";
    Put(kHkeyLocalMachine, std::string(kCurrentVersion) + "\\" + emptyKey, kKeyWow64_32Key,
        std::string(kCurrentVersion32) + "\\" + emptyKey, "", kRegSz, "", true, true);
    const std::string ext = ".lmx" + tag + "32";
    Put(kHkeyClassesRoot, "Wow6432Node\\" + ext, kKeyWow64_64Key, "Wow6432Node\\" + ext, "", kRegSz,
        "Lumavex.Missing" + tag, true, true);
    // Uninstall strings were judged in the native view then: a line of the plain name meant
    // the native entry and does not hide the 32-bit one. (Their plan entry spells the path
    // "Software\...".)
    const std::string uninstall = "Uninstall\\Lumavex_" + tag;
    const std::string uninstallNamed =
        "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\" + uninstall;
    const std::string uninstall32 =
        "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\" + uninstall;
    Put(kHkeyLocalMachine, std::string(kCurrentVersion) + "\\" + uninstall, kKeyWow64_32Key,
        std::string(kCurrentVersion32) + "\\" + uninstall, "UninstallString", kRegSz,
        gone + "\\uninstall.exe", true, true);
    if (HasFatalFailure())
        return;

    const std::string hklm = "HKLM\\" + std::string(kCurrentVersion) + "\\";
    const std::string list = "  " + MakeUid(0, "HKLM\\" + dlls, ignored) + "\r\n" +
                             MakeUid(0, hklm + emptyKey, hklm + emptyKey + "\\") + "\r\n\r\n" +
                             MakeUid(0, "HKCR\\" + ext, "HKCR\\" + ext) + " \r\n" +
                             MakeUid(0, uninstallNamed, "UninstallString") + "\r\n";
    WriteBytes(InProgram("ignorelist.ini"), list);
    const std::string countedBefore = MakeUid(0, "HKLM\\" + dlls, counted);
    WriteSetupInt(countedBefore, 2, InProgram("selflearning.ini"));

    classCleaningSupport& support = CleaningSupport();
    support.ResetScanRange();
    const std::set<int32_t> concerned = {4, 9, 36, 40};
    for (const ScanPlanEntry& entry : kScanPlanEntries) {
        if (entry.source == PlanSource::kRegistry && concerned.contains(entry.id))
            support.AddRegistryEntry(entry);
    }
    while (support.NextScan()) {
    }
    std::set<std::string> found;
    for (int32_t i = 1; i <= ProblemCollection().Count(); ++i) {
        const std::string& uid = ProblemCollection().Problem(i)->uid();
        if (uid.find(tag) != std::string::npos)
            found.insert(uid);
    }
    const std::string countedNow = MakeUid(0, "HKLM\\" + dlls32, counted);
    EXPECT_EQ(found, (std::set<std::string>{countedNow, MakeUid(0, "HKLM\\" + dlls32, fresh),
                                            MakeUid(0, "HKLM\\" + dlls, native),
                                            MakeUid(0, uninstall32, "UninstallString")}));
    int ignoredLines = 0;
    for (const std::string& line : AppLogTexts()) {
        if (line.rfind("Problem ignored (on ignore list) : ", 0) == 0 &&
            line.find(tag) != std::string::npos)
            ++ignoredLines;
    }
    EXPECT_EQ(ignoredLines, 3);
    EXPECT_EQ(ReadBytes(InProgram("ignorelist.ini")), list) << "the list is left as it is";

    // The counted entry fails its repair a third time (it went away meanwhile): its count goes
    // on under today's identifier, which goes onto the list.
    {
        platform::RegKey key;
        ASSERT_EQ(platform::RegOpenKey(kHkeyLocalMachine, dlls32,
                                       platform::kKeyAllAccess | kKeyWow64_64Key, key),
                  platform::kSuccess);
        ASSERT_EQ(platform::RegDeleteValue(key, counted), platform::kSuccess);
    }
    ASSERT_TRUE(RepairProblem(countedNow, false));
    EXPECT_EQ(FailedRuns(countedNow), 3);
    EXPECT_EQ(FailedRuns(countedBefore), 2) << "the earlier key stays as it was";
    EXPECT_EQ(Lines(InProgram("ignorelist.ini")).back(), countedNow);
}

/// Creates a folder with every missing level above it.
void CreateFolders(const std::string& path) {
    for (size_t slash = path.find('\\', 3); slash != std::string::npos;
         slash = path.find('\\', slash + 1))
        (void)platform::CreateFolder(path.substr(0, slash));
    (void)platform::CreateFolder(path);
}

// The machine's all-users desktop and Start menu, found through the shell-folder values that a
// 64-bit machine keeps only in its native view: a broken shortcut in each and an empty program
// folder are found and go to the Recycle Bin.
TEST_F(BothViewsTest, AllUsersDesktopAndStartMenuOfTheMachineAreJudged) {
    const char* source = std::getenv("LMX_SOURCE_DIR");
    ASSERT_TRUE(source != nullptr && *source) << "LMX_SOURCE_DIR names the source folder";
    std::ifstream in(std::string(source) + "/tests/fixtures/shortcuts/missing.lnk",
                     std::ios::binary);
    const std::string link((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(link.empty());

    ProgramFolders& f = Folders();
    f.userDesktop.clear();
    f.userPrograms.clear();
    f.allUsersDesktop = GetSpecialFolderAllusers("Common Desktop");
    f.allUsersPrograms = GetSpecialFolderAllusers("Common Programs");
    ASSERT_NE(f.allUsersDesktop, "");
    ASSERT_NE(f.allUsersPrograms, "");
    CreateFolders(f.allUsersDesktop);
    CreateFolders(f.allUsersPrograms);
    const std::string onDesktop = f.allUsersDesktop + "\\" + TrashName("Gone.lnk");
    const std::string inPrograms = f.allUsersPrograms + "\\" + TrashName("Gone.lnk");
    const std::string emptyFolder = f.allUsersPrograms + "\\" + TrashName("Empty");
    for (const std::string& path : {onDesktop, inPrograms})
        WriteBytes(path, link);
    ASSERT_EQ(platform::CreateFolder(emptyFolder), platform::kSuccess);

    OptionsGuard guard;
    OptionsGuard::SetAll(false);
    Options().scanrange_Shortcuts().value(true);
    Options().scanrange_EmptyFolders().value(true);
    Globals().OsVersionCode = 6; // empty Start-menu folders are judged before Windows Vista
    classCleaningSupport& support = CleaningSupport();
    support.ResetScanRange();
    support.BuildScanPlan();
    while (support.NextScan()) {
    }
    std::set<std::pair<int32_t, std::string>> found;
    std::vector<std::string> own;
    for (int32_t i = 1; i <= ProblemCollection().Count(); ++i) {
        const ProblemRef p = ProblemCollection().Problem(i);
        if (p->pCureFilename == onDesktop || p->pCureFilename == inPrograms ||
            p->pCureFilename == emptyFolder)
            found.insert({p->pInternalType, p->pCureFilename});
        else
            own.push_back(p->uid());
    }
    for (const std::string& uid : own) {
        std::printf("fresh machine finding: %s\n", uid.c_str());
        ProblemCollection().RemoveByUID(uid);
    }
    EXPECT_EQ(found, (std::set<std::pair<int32_t, std::string>>{
                         {44, onDesktop}, {45, inPrograms}, {47, emptyFolder}}));

    runRepair(view_);
    EXPECT_EQ(ProblemCollection().Count(), 0);
    for (const std::string& path : {onDesktop, inPrograms, emptyFolder})
        EXPECT_FALSE(FileExists(path)) << path << " went to the Recycle Bin";
#ifndef _WIN32
    for (const std::string& path : {onDesktop, inPrograms, emptyFolder}) {
        const std::string name = path.substr(path.rfind('\\') + 1);
        EXPECT_TRUE(FileExists(machine_.Folder() + "\\data\\Trash\\files\\" + name)) << name;
    }
#endif
}

} // namespace
} // namespace lmx::testing
