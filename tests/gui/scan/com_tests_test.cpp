// The COM and type-library tests on a machine with planted class registrations: programmatic
// identifiers, class keys, type libraries, interfaces, icons and shell verbs, each broken and
// sound. Classes live at fixed places of HKEY_CLASSES_ROOT, so every planted key has a name of
// its own (a random GUID or identifier) and is removed afterwards in both views, also under
// Wine, where the tests run on the build's real registry.
#include "scan_fixture.h"

#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/path_admission.h"
#include "gui/scan/problem_collection.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>

namespace lmx::testing {
namespace {

using platform::kHkeyClassesRoot;
using platform::kHkeyLocalMachine;
using platform::kRegSz;

/// One finding as the tests compare it.
struct Finding {
    // The fields copy, in this order, a problem's internal type, name, key, missing file,
    // description and the view its cure acts in, as TakeFindings reads them.
    int32_t number;
    std::string name;
    std::string key;
    std::string missing;
    std::string description;
    RegistryView view;

    // The defaulted equality compares every field, so comparing two vectors of findings fails on
    // any differing field, on an extra or absent finding, and on a different order.
    bool operator==(const Finding&) const = default;
};

// Lets gtest print both sides of a failed comparison readably, with the view shown through
// ViewName.
std::ostream& operator<<(std::ostream& out, const Finding& f) {
    return out << "{" << f.number << ", " << f.name << ", " << f.key << ", " << f.missing << ", "
               << f.description << ", " << ViewName(f.view) << "}";
}

/// Every finding in the collection, in the order found; the collection is emptied.
std::vector<Finding> TakeFindings() {
    // Each case in the loops below calls this once, so the next case starts from an empty
    // collection and is not blamed for earlier findings.
    std::vector<Finding> findings;
    // Problems are numbered from 1, so the loop runs from 1 up to and including Count().
    for (int32_t i = 1; i <= ProblemCollection().Count(); ++i) {
        const ProblemRef p = ProblemCollection().Problem(i);
        findings.push_back({p->pInternalType, p->pName(), p->pKey(), p->pCureMissingfile,
                            p->pDescription, p->pCureKeyView});
    }
    // Without this clear, the findings of one case would reappear in the next case's comparison.
    ProblemCollection().Clear();
    return findings;
}

// Builds braced, GUID-shaped text from two 64-bit draws. Draw a gives the first three groups (32,
// 16 and 16 bits). The top 16 bits of draw b give the fourth group, and its low 48 bits give the
// last one. The engine is seeded once from random_device, so each run plants names that no earlier
// run left behind.
std::string RandomGuid() {
    static std::mt19937_64 random(std::random_device{}());
    // The text is 38 characters (1 + 8 + 1 + 4 + 1 + 4 + 1 + 4 + 1 + 12 + 1) plus the terminator,
    // so 40 bytes leave room. Callers take substr(1, 8) to get the first group's eight hex digits
    // as a short unique suffix.
    char text[40];
    const uint64_t a = random();
    const uint64_t b = random();
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}",
                  static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xFFFF),
                  static_cast<unsigned>(a & 0xFFFF), static_cast<unsigned>(b >> 48),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

// Planting in both views registers a key the way a class registered for 32-bit and 64-bit programs
// is. The cases below treat kDefault as the 32-bit view.
const RegistryView kBothViews[] = {RegistryView::k64Bit, RegistryView::kDefault};

/// A machine with its own programs and system files, and class keys planted in HKCR that are
/// removed afterwards.
class ComTest : public ScanTest {
protected:
    // Creates the files that the "present" cases point at. Paths under Apps\Gone are never
    // created, so they count as missing. The Greek folder checks that non-ASCII paths are resolved
    // and not reported.
    void SetUp() override {
        ScanTest::SetUp();
        apps_ = machine_.Folder() + "\\Apps";
        for (const std::string& file :
             {apps_ + "\\App\\app.exe", apps_ + "\\App\\server.dll", apps_ + "\\App\\lib.tlb",
              apps_ + "\\App\\Help\\a.chm", windows_ + "\\System32\\present.dll",
              apps_ + "\\Ωμέγα\\κλάση.dll"})
            MakeFile(file);
    }

    // Each remembered owner is deleted in both the 64-bit and the 32-bit view, because a case may
    // have planted it in either. HKCR is shared with the real registry, so a leftover would affect
    // later runs.
    void TearDown() override {
        for (const auto& [root, path] : planted_) {
            DeleteKeyTree(root, path, platform::kKeyWow64_64Key);
            DeleteKeyTree(root, path, platform::kKeyWow64_32Key);
        }
        ScanTest::TearDown();
    }

    /// Writes a string value at a fixed place of the registry; the key named by owner (the
    /// planted key's own top, e.g. "CLSID\{guid}") is removed at the end.
    void PlantAt(uint32_t root, const std::string& owner, const std::string& below,
                 const std::string& name, const std::string& data,
                 RegistryView view = RegistryView::k64Bit, uint32_t type = kRegSz) {
        // The owner is remembered before the key is created, so teardown removes it even if one of
        // the assertions below aborts this helper.
        Remember(root, owner);
        platform::RegKey key;
        // An empty below writes the value on the owner key itself, e.g. the class key's own
        // description.
        const std::string path = below.empty() ? owner : owner + "\\" + below;
        // The view flag is added to the access mask so the key lands in the requested registry
        // view. ASSERT in a void helper only returns from the helper; the calling test goes on and
        // reports its own mismatch.
        ASSERT_EQ(platform::RegCreateKey(root, path, platform::kKeyAllAccess | ViewFlag(view), key),
                  platform::kSuccess)
            << path;
        // The byte count is data.size(), so an empty string writes a value with no data. The
        // empty-value cases rely on this.
        ASSERT_EQ(platform::RegSetValue(key, name, type,
                                        reinterpret_cast<const uint8_t*>(data.data()),
                                        static_cast<uint32_t>(data.size())),
                  platform::kSuccess);
    }
    // Creates a key that holds no values, as the empty-key and empty-server cases need. Like
    // PlantAt, it remembers the owner first.
    void PlantKeyAt(uint32_t root, const std::string& owner, const std::string& below,
                    RegistryView view = RegistryView::k64Bit) {
        Remember(root, owner);
        platform::RegKey key;
        const std::string path = below.empty() ? owner : owner + "\\" + below;
        ASSERT_EQ(platform::RegCreateKey(root, path, platform::kKeyAllAccess | ViewFlag(view), key),
                  platform::kSuccess)
            << path;
    }
    // Keeps each (root, owner) pair once, so teardown deletes each tree only once per view even
    // when many values are planted under it.
    void Remember(uint32_t root, const std::string& owner) {
        if (std::find(planted_.begin(), planted_.end(), std::pair{root, owner}) == planted_.end())
            planted_.emplace_back(root, owner);
    }

    // Builds a scan item the way the scan plan would hand it to a test: root HKCR, a path below
    // it, the item's id and the test's name. Some tests take the path with a leading backslash and
    // some without, so callers pass it as the test expects.
    static structPathToScan Item(int32_t id, const std::string& path, const char* test) {
        structPathToScan item;
        item.id = id;
        item.registryKey = static_cast<int32_t>(kHkeyClassesRoot);
        item.registryPath = path;
        item.testFunction = test;
        return item;
    }

    // One instance serves every case of a test; the findings it reports go into the shared problem
    // collection.
    classCleaningFunc tests_;
    std::string apps_;
    std::vector<std::pair<uint32_t, std::string>> planted_;
};

// Callers pass tails that begin with a blank, e.g. " C:\x.dll", which matches how the scan tests
// format their descriptions.
std::string Described(std::string_view key, const std::string& tail) {
    return GetText(key) + tail;
}

// --- Programmatic identifiers -------------------------------------------------------------

TEST_F(ComTest, ProgrammaticIdentifierNamingAMissingClass) {
    // Selects where the class key that the identifier names is planted: in neither view, in the
    // native or 32-bit HKCR view, or directly under HKLM's Classes or Wow6432Node Classes.
    enum class Registered { kNowhere, kClasses, kClasses32, kMachineWow, kMachine };
    struct Case {
        const char* label;
        std::string clsidValue; ///< empty: a fresh GUID, registered as the case says
        Registered registered;
        bool reported;
    };
    // Only an unbraced or half-braced value, or a single blank, escapes judgement among the
    // unregistered classes. A well-formed GUID registered in any of the four places is also left
    // alone, so only "class missing" is reported.
    const Case cases[] = {
        {"class registered", "", Registered::kClasses, false},
        {"class only in the 32-bit view", "", Registered::kClasses32, false},
        {"class only under HKLM Wow6432Node classes", "", Registered::kMachineWow, false},
        {"class only under HKLM classes", "", Registered::kMachine, false},
        {"class missing", "", Registered::kNowhere, true},
        {"not braced", "6BF52A52-394A-11D3-B153-00C04F79FAA6", Registered::kNowhere, false},
        {"only the opening brace", "{6BF52A52-394A-11D3-B153", Registered::kNowhere, false},
        {"empty", " ", Registered::kNowhere, false},
    };
    for (const Case& c : cases) {
        // With a fixed value the name suffix is fixed too. Example: "6BF52A52-394A-..." gives
        // substr(1, 8) = "BF52A52-". For " " the substring starting at position 1 is empty, so the
        // name is just "Lumavex.Prüfung".
        const std::string guid = c.clsidValue.empty() ? RandomGuid() : c.clsidValue;
        const std::string name = "Lumavex.Prüfung" + guid.substr(1, 8);
        // The identifier key's CLSID subkey holds the class reference as its default value, which
        // is what the test reads.
        PlantAt(kHkeyClassesRoot, name, "CLSID", "", guid);
        switch (c.registered) {
        case Registered::kClasses:
            PlantAt(kHkeyClassesRoot, "CLSID\\" + guid, "", "", "x");
            break;
        case Registered::kClasses32:
            PlantAt(kHkeyClassesRoot, "CLSID\\" + guid, "", "", "x", RegistryView::kDefault);
            break;
        case Registered::kMachineWow:
            PlantAt(kHkeyLocalMachine, "SOFTWARE\\Wow6432Node\\Classes\\CLSID\\" + guid, "", "",
                    "x");
            // The class is also remembered under HKCR's CLSID, so teardown deletes that path in
            // both views as well as the HKLM key that PlantAt recorded.
            Remember(kHkeyClassesRoot, "CLSID\\" + guid);
            break;
        case Registered::kMachine:
            PlantAt(kHkeyLocalMachine, "SOFTWARE\\Classes\\CLSID\\" + guid, "", "", "x");
            Remember(kHkeyClassesRoot, "CLSID\\" + guid);
            break;
        case Registered::kNowhere:
            break;
        }
        // The item path starts with a backslash, and the finding's name and key come back as
        // "HKCR\" + name.
        tests_.TestActiveXHKCR(Item(18, "\\" + name, "TestActiveXHKCR"));
        std::vector<Finding> expected;
        // A missing class is reported as number 18 in the native view, with both name and key set
        // to the identifier's own key and no missing file.
        if (c.reported)
            expected.push_back({18, "HKCR\\" + name, "HKCR\\" + name, "",
                                GetText(text_keys::kDescriptionActivex), RegistryView::k64Bit});
        EXPECT_EQ(TakeFindings(), expected) << c.label;
    }
}

TEST_F(ComTest, PageSetupObjectAndExtensionsAreLeftAlone) {
    // The identifiers of the old page-setup object name a class that never shipped.
    for (const char* name : {"HeaderFooter.HeaderFooter", "headerfooter.HEADERFOOTER.1"}) {
        // HKCR is the machine's real registry, so an existing entry with this name is skipped
        // rather than planted over and then deleted at teardown.
        if (RegistryKeyExists(kHkeyClassesRoot, name))
            continue; // the machine's own entry is not ours to plant over
        // The random GUID is registered nowhere, so any other identifier naming it would be
        // reported; these two names are exempt.
        PlantAt(kHkeyClassesRoot, name, "CLSID", "", RandomGuid());
        tests_.TestActiveXHKCR(Item(18, std::string("\\") + name, "TestActiveXHKCR"));
        EXPECT_EQ(TakeFindings(), std::vector<Finding>{}) << name;
    }
    // An extension belongs to the file-type tests: not even its icon is looked at here.
    const std::string extension = ".lmx" + RandomGuid().substr(1, 8);
    PlantAt(kHkeyClassesRoot, extension, "CLSID", "", RandomGuid());
    // The icon points at a file that does not exist, yet no finding is expected, because an
    // extension key is skipped as a whole.
    PlantAt(kHkeyClassesRoot, extension, "DefaultIcon", "", apps_ + "\\Gone\\gone.exe,0");
    tests_.TestActiveXHKCR(Item(18, "\\" + extension, "TestActiveXHKCR"));
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
}

TEST_F(ComTest, ProgrammaticIdentifierIconAndVerbsAreJudgedToo) {
    const std::string name = "Lumavex.Doc" + RandomGuid().substr(1, 8);
    const std::string guid = RandomGuid();
    // The class is registered, so the identifier itself is sound and only its icon and verb can be
    // reported.
    PlantAt(kHkeyClassesRoot, "CLSID\\" + guid, "", "", "x");
    PlantAt(kHkeyClassesRoot, name, "CLSID", "", guid);
    PlantAt(kHkeyClassesRoot, name, "DefaultIcon", "", apps_ + "\\Gone\\doc.ico");
    // The verb is planted in both views but is expected once, as a single native-view finding.
    for (RegistryView view : kBothViews)
        PlantAt(kHkeyClassesRoot, name, "shell\\open\\command", "",
                "\"" + apps_ + "\\Gone\\viewer.exe\" \"%1\"", view);
    tests_.TestActiveXHKCR(Item(18, "\\" + name, "TestActiveXHKCR"));
    const std::string icon = "HKCR\\" + name + "\\DefaultIcon";
    const std::string verb = "HKCR\\" + name + "\\shell\\open\\command";
    // The icon is reported as number 22 before the verb as number 14. Neither finding carries a
    // key, only the missing file.
    const std::vector<Finding> expected = {
        {22, icon, "", apps_ + "\\Gone\\doc.ico",
         Described(text_keys::kDescriptionWronglink, " " + apps_ + "\\Gone\\doc.ico"),
         RegistryView::k64Bit},
        {14, verb, "", apps_ + "\\Gone\\viewer.exe",
         Described(text_keys::kDescriptionWronglink, " " + apps_ + "\\Gone\\viewer.exe"),
         RegistryView::k64Bit},
    };
    EXPECT_EQ(TakeFindings(), expected);
}

// --- Icons and shell verbs ----------------------------------------------------------------

TEST_F(ComTest, DefaultIconWithoutItsIndex) {
    struct Case {
        std::string value;
        std::string missing; ///< empty: nothing reported
    };
    // The icon index after the last comma is cut before the file is checked: ",-101" on a missing
    // app.exe reports app.exe alone. Quotes are removed, %SystemRoot% is expanded to the Windows
    // folder, and a bare file name such as shell32.dll is not reported.
    const Case cases[] = {
        {apps_ + "\\Gone\\app.exe,-101", apps_ + "\\Gone\\app.exe"},
        {apps_ + "\\App\\app.exe,-101", ""},
        {apps_ + "\\App\\app.exe", ""},
        {"\"" + apps_ + "\\Gone\\quoted.dll\",3", apps_ + "\\Gone\\quoted.dll"},
        // A comma first keeps its comma and, having no drive, is not tested.
        {",1", ""},
        {"%SystemRoot%\\System32\\present.dll,12", ""},
        {"%SystemRoot%\\System32\\absent.dll,12", windows_ + "\\System32\\absent.dll"},
        {"shell32.dll,4", ""},
        // A missing path ending in punctuation is not reported.
        {apps_ + "\\Gone\\icon(1)", ""},
        {apps_ + "\\Ωμέγα\\κλάση.dll,0", ""},
        {apps_ + "\\Ωμέγα\\λείπει.dll,0", apps_ + "\\Ωμέγα\\λείπει.dll"},
    };
    for (const Case& c : cases) {
        // A fresh identifier per case keeps one case's icon from being read by the next.
        const std::string name = "Lumavex.Icon" + RandomGuid().substr(1, 8);
        PlantAt(kHkeyClassesRoot, name, "DefaultIcon", "", c.value);
        // This test takes the key name below HKCR with no leading backslash, yet the finding is
        // named "HKCR\<name>\DefaultIcon".
        tests_.TestDefaultIcon(name);
        std::vector<Finding> expected;
        if (!c.missing.empty())
            expected.push_back({22, "HKCR\\" + name + "\\DefaultIcon", "", c.missing,
                                Described(text_keys::kDescriptionWronglink, " " + c.missing),
                                RegistryView::k64Bit});
        EXPECT_EQ(TakeFindings(), expected) << c.value;
    }
}

TEST_F(ComTest, ShellVerbsWithMissingProgramsOrNothingInThem) {
    const std::string name = "Lumavex.Verbs" + RandomGuid().substr(1, 8);
    // The edit verb's program; it is the only verb whose missing program is expected to be
    // reported.
    const std::string gone = apps_ + "\\Gone\\edit.exe";
    // The verbs are listed in the default view and their commands read in the native one: a
    // class registered for 32-bit and 64-bit programs has them in both.
    for (RegistryView view : kBothViews) {
        // Beside the reported edit verb, the print verb runs rundll32 with a missing library and
        // is not reported. An empty "Command" value, with different case, is not reported. The
        // explore verb has only MUIVerb and no command, so it is not reported either.
        PlantAt(kHkeyClassesRoot, name, "shell\\edit\\command", "", "\"" + gone + "\" \"%1\"",
                view);
        PlantAt(kHkeyClassesRoot, name, "shell\\open\\command", "",
                "\"" + apps_ + "\\App\\app.exe\" \"%1\"", view);
        PlantAt(kHkeyClassesRoot, name, "shell\\print\\command", "",
                "rundll32.exe " + apps_ + "\\Gone\\printer.dll,PrintFile %1", view);
        // A command subkey with no values at all is the case reported as empty.
        PlantKeyAt(kHkeyClassesRoot, name, "shell\\preview\\command", view);
        PlantAt(kHkeyClassesRoot, name, "shell\\play\\Command", "", "", view);
        PlantAt(kHkeyClassesRoot, name, "shell\\explore", "MUIVerb", "", view);
        PlantAt(kHkeyClassesRoot, name, "shell\\Ünïcode\\command", "", apps_ + "\\App\\app.exe",
                view);
    }
    // Takes the key name below HKCR and walks its shell branch.
    tests_.SCANREG_FileExtsHKCR_testShell(name);
    const std::string shell = name + "\\shell\\";
    // The empty verb is reported as number 29. Its name is the verb key, not the command, its key
    // ends in a backslash, and its view is kDefault; the missing program keeps the native view.
    const std::vector<Finding> expected = {
        {14, "HKCR\\" + shell + "edit\\command", "", gone,
         Described(text_keys::kDescriptionWronglink, " " + gone), RegistryView::k64Bit},
        // Only an empty "command" subkey (exact case) counts as nothing.
        {29, "HKCR\\" + shell + "preview", "HKCR\\" + shell + "preview\\", "",
         Described(text_keys::kDescriptionRegistryEmptyvalue, " HKCR\\" + shell + "preview"),
         RegistryView::kDefault},
    };
    EXPECT_EQ(TakeFindings(), expected);
    // A key without a shell branch is simply skipped.
    tests_.SCANREG_FileExtsHKCR_testShell(name + "\\missing");
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
}

// --- Class keys ---------------------------------------------------------------------------

TEST_F(ComTest, ClassServersHandlersAndIcons) {
    // Each subkey planted under the class key, with its default value and an optional extra named
    // value.
    struct Subkey {
        const char* name;
        std::string defaultValue; ///< "-": no default value
        // When set, a value of this name with data "x" is planted beside the default value, so the
        // key is not empty though its default value may be.
        const char* namedValue = nullptr;
    };
    struct Case {
        const char* label;
        std::vector<Subkey> subkeys;
        /// Each expected finding as (number, subkey, missing path); a missing path "-" means
        /// the empty-value finding.
        std::vector<std::tuple<int32_t, std::string, std::string>> findings;
    };
    const std::string gone = apps_ + "\\Gone\\server.dll";
    const std::string goneExe = apps_ + "\\Gone\\server.exe";
    // The cases fix which subkey wins. With an InprocHandler32 present, the missing in-process
    // server is not judged. A missing DefaultIcon is reported instead of the missing server beside
    // it. LocalServer32 and LocalServer both report number 21, and a bare server name is not
    // reported.
    const Case cases[] = {
        {"in-process server present", {{"InprocServer32", apps_ + "\\App\\server.dll"}}, {}},
        {"in-process server missing", {{"InprocServer32", gone}}, {{15, "InprocServer32", gone}}},
        {"system root present", {{"InprocServer32", "%SystemRoot%\\System32\\present.dll"}}, {}},
        {"system root missing",
         {{"InprocServer32", "%SystemRoot%\\System32\\gone.dll"}},
         {{15, "InprocServer32", windows_ + "\\System32\\gone.dll"}}},
        // A handler serves the class: the in-process server alone is then not judged.
        {"server missing beside a handler",
         {{"InprocServer32", gone}, {"InprocHandler32", "ole32.dll"}},
         {}},
        {"local server missing",
         {{"LocalServer32", "\"" + goneExe + "\" /automation"}},
         {{21, "LocalServer32", goneExe}}},
        {"local server empty though it has named values",
         {{"LocalServer32", "", "ServerExecutable"}},
         {{21, "LocalServer32", "-"}}},
        {"local server without any default value",
         {{"LocalServer", "-"}},
         {{21, "LocalServer", "-"}}},
        {"icon missing, index cut; the server beside it is not judged",
         {{"InprocServer32", gone}, {"DefaultIcon", apps_ + "\\Gone\\class.ico,-101"}},
         {{22, "DefaultIcon", apps_ + "\\Gone\\class.ico"}}},
        {"non-ASCII server present", {{"InprocServer32", apps_ + "\\Ωμέγα\\κλάση.dll"}}, {}},
        {"server given as a bare name", {{"InprocServer32", "combase.dll"}}, {}},
    };
    for (const Case& c : cases) {
        const std::string guid = RandomGuid();
        const std::string owner = "CLSID\\" + guid;
        // The class key gets a description as its default value, so the class itself is not empty.
        PlantAt(kHkeyClassesRoot, owner, "", "", "Lumavex test class");
        for (const Subkey& s : c.subkeys) {
            // "-" plants the subkey with no values at all. That differs from an empty default
            // value, yet both give the same empty-value finding.
            if (s.defaultValue == "-")
                PlantKeyAt(kHkeyClassesRoot, owner, s.name);
            else
                PlantAt(kHkeyClassesRoot, owner, s.name, "", s.defaultValue);
            if (s.namedValue != nullptr)
                PlantAt(kHkeyClassesRoot, owner, s.name, s.namedValue, "x");
        }
        // ScanHKCR_CLSID takes the path without a leading backslash, in the form "CLSID\{guid}".
        tests_.ScanHKCR_CLSID(Item(15, owner, "ScanHKCR_CLSID"));
        std::vector<Finding> expected;
        for (const auto& [number, subkey, missing] : c.findings) {
            const std::string name = "HKCR\\" + owner + "\\" + subkey;
            // Empty-value findings carry no missing file and a description that names the subkey;
            // missing-file findings name the file.
            if (missing == "-")
                expected.push_back(
                    {number, name, "", "",
                     Described(text_keys::kDescriptionRegistryEmptyvalue, " " + name),
                     RegistryView::k64Bit});
            else
                expected.push_back({number, name, "", missing,
                                    Described(text_keys::kDescriptionWronglink, " " + missing),
                                    RegistryView::k64Bit});
        }
        EXPECT_EQ(TakeFindings(), expected) << c.label;
    }
}

TEST_F(ComTest, EmptyInProcessServerKeyInBothViews) {
    // Planted in both views, as a class registered for 32-bit and 64-bit programs is.
    struct Case {
        const char* label;
        const char* namedValue; ///< nullptr: the key holds nothing
        bool reported;
    };
    const Case cases[] = {
        {"holds nothing", nullptr, true},
        {"holds a threading model", "ThreadingModel", false},
    };
    for (const Case& c : cases) {
        const std::string guid = RandomGuid();
        const std::string owner = "CLSID\\" + guid;
        // Planting the empty server key in both views matches a class registered for both kinds of
        // program.
        for (RegistryView view : kBothViews) {
            PlantKeyAt(kHkeyClassesRoot, owner, "InprocServer32", view);
            if (c.namedValue != nullptr)
                PlantAt(kHkeyClassesRoot, owner, "InprocServer32", c.namedValue, "Both", view);
        }
        tests_.ScanHKCR_CLSID(Item(15, owner, "ScanHKCR_CLSID"));
        std::vector<Finding> expected;
        const std::string name = "HKCR\\" + owner + "\\InprocServer32";
        // An empty server key is reported once, in the kDefault view. A key holding only
        // ThreadingModel counts as having content and is not reported.
        if (c.reported)
            expected.push_back({15, name, "", "",
                                Described(text_keys::kDescriptionRegistryEmptyvalue, " " + name),
                                RegistryView::kDefault});
        EXPECT_EQ(TakeFindings(), expected) << c.label;
    }
    // Registered only for 32-bit programs, the class has no server the native view sees: the
    // server tests read the native view and find nothing to judge.
    const std::string guid = RandomGuid();
    // Here only the 32-bit view holds the key.
    PlantKeyAt(kHkeyClassesRoot, "CLSID\\" + guid, "InprocServer32", RegistryView::kDefault);
    tests_.ScanHKCR_CLSID(Item(15, "CLSID\\" + guid, "ScanHKCR_CLSID"));
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
}

TEST_F(ComTest, ClassLookups) {
    const std::string guid = RandomGuid();
    // The GUID is fresh, so no class of that name can exist yet.
    EXPECT_FALSE(tests_.RegistryExistsClsid(guid));
    PlantKeyAt(kHkeyClassesRoot, "CLSID\\" + guid, "InprocServer32", RegistryView::kDefault);
    // The lookup of the class itself accepts a registration made only in the 32-bit view.
    EXPECT_TRUE(tests_.RegistryExistsClsid(guid)) << "the 32-bit registration counts";
    // The subkey lookup reads only the native view, so the 32-bit server just planted is invisible
    // to it.
    EXPECT_FALSE(tests_.ClsidSubkeyExists(guid, "InprocServer32")) << "read in the native view";
    PlantKeyAt(kHkeyClassesRoot, "CLSID\\" + guid, "InprocServer32");
    // Registry key names are case-insensitive, so the lowercase name finds the native
    // InprocServer32 planted above.
    EXPECT_TRUE(tests_.ClsidSubkeyExists(guid, "inprocserver32"));
    EXPECT_FALSE(tests_.ClsidSubkeyExists(guid, "LocalServer32"));
}

// --- Type libraries -----------------------------------------------------------------------

TEST_F(ComTest, TypeLibraryFilesAndHelpFolders) {
    struct Case {
        const char* label;
        const char* version;
        std::string win32;   ///< "-": no win32 key
        std::string helpdir; ///< "-": no HELPDIR key; "": an empty one
        /// (number, key below the library, missing path, description key, tail); tail "=" is
        /// " " + missing path.
        std::vector<std::tuple<int32_t, std::string, std::string, std::string_view, std::string>>
            findings;
    };
    const std::string gone = apps_ + "\\Gone";
    const std::string tlb = apps_ + "\\App\\lib.tlb";
    const std::string help = apps_ + "\\App\\Help";
    // The library file is tested only for library extensions (".txt" is not reported) and only
    // under a decimal version key ("1.a" is skipped). A blank in the file name is kept. The help
    // folder reports a missing folder and an empty key, but not a bare name.
    const Case cases[] = {
        {"file and help present", "1.0", tlb, help, {}},
        {"ocx missing",
         "1.0",
         gone + "\\gone.ocx",
         help,
         {{31, "1.0\\0\\win32", gone + "\\gone.ocx", text_keys::kDescriptionWronglink, "="}}},
        // Only the extensions of library files are tested.
        {"txt missing", "1.0", gone + "\\gone.txt", help, {}},
        {"dll missing, with a blank",
         "2.1",
         gone + "\\my lib.dll",
         help,
         {{31, "2.1\\0\\win32", gone + "\\my lib.dll", text_keys::kDescriptionWronglink, "="}}},
        {"hexadecimal version not tested", "1.a", gone + "\\gone.ocx", "-", {}},
        {"empty file entry",
         "3.0",
         "",
         "-",
         {{41, "3.0\\0\\win32", "", text_keys::kDescriptionRegistryEmptyvalue, "HKCR"}}},
        {"help folder gone",
         "1.0",
         tlb,
         gone + "\\Help",
         {{27, "1.0\\HELPDIR", "", text_keys::kDescriptionBrokenpath, " " + gone + "\\Help"}}},
        {"help folder key empty",
         "1.0",
         tlb,
         "",
         {{27, "1.0\\HELPDIR", "", text_keys::kDescriptionEmptyActivexKey, ""}}},
        {"help folder as a bare name", "1.0", tlb, "help", {}},
    };
    for (const Case& c : cases) {
        const std::string owner = "TypeLib\\" + RandomGuid();
        const std::string version = owner + "\\" + c.version;
        // The version key gets a description and a FLAGS value, so it is never empty.
        PlantAt(kHkeyClassesRoot, owner, c.version, "", "Lumavex Test 1.0 Type Library");
        PlantAt(kHkeyClassesRoot, owner, c.version, "FLAGS", "0");
        if (c.win32 != "-")
            PlantAt(kHkeyClassesRoot, owner, std::string(c.version) + "\\0\\win32", "", c.win32);
        // An empty string plants a HELPDIR key with no values; "-" plants none at all.
        if (c.helpdir == "")
            PlantKeyAt(kHkeyClassesRoot, owner, std::string(c.version) + "\\HELPDIR");
        else if (c.helpdir != "-")
            PlantAt(kHkeyClassesRoot, owner, std::string(c.version) + "\\HELPDIR", "", c.helpdir);
        // The item carries id 27, yet the findings carry their own numbers (31 for a missing file,
        // 41 for an empty entry, 27 for the help folder).
        tests_.TestHKCRTypelib(Item(27, owner, "TestHKCRTypelib"));
        std::vector<Finding> expected;
        for (const auto& [number, below, missing, textKey, tail] : c.findings) {
            const std::string name = "HKCR\\" + owner + "\\" + below;
            // An empty file entry names the win32 key and gives the same name with a trailing
            // backslash as its key.
            if (number == 41) {
                expected.push_back({41, name, name + "\\", "", GetText(textKey) + " " + name,
                                    RegistryView::k64Bit});
            } else if (number == 31) {
                expected.push_back({31, name, "", missing, GetText(textKey) + " " + missing,
                                    RegistryView::k64Bit});
            } else {
                // Help folder findings use the key as both name and key. An empty tail, as for the
                // empty HELPDIR key, also switches the view to kDefault; a missing folder keeps
                // the native view.
                expected.push_back({number, name, name, "", GetText(textKey) + tail,
                                    tail.empty() ? RegistryView::kDefault : RegistryView::k64Bit});
            }
        }
        EXPECT_EQ(TakeFindings(), expected) << c.label;
    }
}

TEST_F(ComTest, TypeLibraryKeysWithoutContent) {
    struct Case {
        const char* label;
        /// (path below the library, value name, data)
        std::vector<std::tuple<std::string, std::string, std::string>> values;
        bool reported;
    };
    // A library has content when some key holds a named value, an absolute or variable-based path,
    // or a non-empty win32 entry (matched without regard to case). Descriptions alone, a bare name
    // under win64, or an empty win32 entry leave it without content.
    const Case cases[] = {
        {"only descriptions",
         {{"", "", "Foo 1.0 Type Library"}, {"1.0", "", "Foo 1.0 Type Library"}},
         true},
        {"a named value", {{"1.0", "", "Foo"}, {"1.0", "FLAGS", "0"}}, false},
        {"an absolute path", {{"1.0\\0\\win64", "", apps_ + "\\Gone\\foo.tlb"}}, false},
        {"a path with a variable", {{"1.0\\0\\win64", "", "%SystemRoot%\\foo.tlb"}}, false},
        {"a non-empty win32 entry", {{"1.0\\0\\WIN32", "", "foo.tlb"}}, false},
        {"a bare name in another entry", {{"1.0\\0\\win64", "", "foo.tlb"}}, true},
        {"an empty win32 entry", {{"1.0\\0\\win32", "", ""}}, true},
    };
    for (const Case& c : cases) {
        const std::string owner = "TypeLib\\" + RandomGuid();
        // The library key is created first, so the case with only descriptions writes its first
        // value onto an existing owner.
        PlantKeyAt(kHkeyClassesRoot, owner, "");
        for (const auto& [below, name, data] : c.values)
            PlantAt(kHkeyClassesRoot, owner, below, name, data);
        // The content check is asserted directly, and then the test that builds on it is run:
        // content and a finding are expected to exclude each other.
        EXPECT_EQ(tests_.KeyHasContent(kHkeyClassesRoot, owner), !c.reported) << c.label;
        tests_.TestEmptyActiveXKey(kHkeyClassesRoot, owner);
        std::vector<Finding> expected;
        if (c.reported)
            expected.push_back({33, "HKCR\\" + owner, "HKCR\\" + owner, "",
                                Described(text_keys::kDescriptionEmptyActivexKey, " " + owner),
                                RegistryView::kDefault});
        EXPECT_EQ(TakeFindings(), expected) << c.label;
    }
    // What cannot be opened is never called empty.
    EXPECT_TRUE(tests_.KeyHasContent(kHkeyClassesRoot, "TypeLib\\" + RandomGuid()));
}

TEST_F(ComTest, TypeLibraryNamesThatAreNoGuid) {
    // The library key is not named by a GUID, so even its missing file goes unreported.
    const std::string owner = "TypeLib\\LumavexNotAGuid" + RandomGuid().substr(1, 8);
    PlantAt(kHkeyClassesRoot, owner, "1.0\\0\\win32", "", apps_ + "\\Gone\\gone.ocx");
    tests_.TestHKCRTypelib(Item(27, owner, "TestHKCRTypelib"));
    // A GUID-named library that does not exist yields nothing either.
    tests_.TestHKCRTypelib(Item(27, "TypeLib\\" + RandomGuid(), "TestHKCRTypelib"));
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
}

// --- References to type libraries, interfaces and classes --------------------------------

TEST_F(ComTest, ReferencesToUnregisteredGuids) {
    enum class Target { kNone, kTypeLib, kInterface, kClass, kClass32 };
    struct Case {
        const char* label;
        const char* base; ///< "CLSID" or "Interface"
        const char* subkey;
        Target target;
        // The blanks go on both sides of the reference. The expected description still names the
        // bare GUID, so the reference is trimmed before it is looked up and named.
        const char* around; ///< blanks around the reference
        bool reported;
    };
    // Class keys judge only their TypeLib reference. Interface keys judge both their TypeLib and
    // their proxy, and a proxy passes when it names a registered interface, a class, or a class
    // registered only in the 32-bit view.
    const Case cases[] = {
        {"class names a missing library", "CLSID", "TypeLib", Target::kNone, "", true},
        {"class names a registered library", "CLSID", "TypeLib", Target::kTypeLib, "", false},
        {"blanks around a missing reference", "CLSID", "TypeLib", Target::kNone, "  ", true},
        // A class key looks only at its TypeLib.
        {"class proxy not looked at", "CLSID", "ProxyStubClsid32", Target::kNone, "", false},
        {"interface proxy that is an interface", "Interface", "ProxyStubClsid32",
         Target::kInterface, "", false},
        {"interface proxy that is a class", "Interface", "ProxyStubClsid32", Target::kClass, "",
         false},
        {"interface proxy that is a 32-bit class", "Interface", "ProxyStubClsid", Target::kClass32,
         "", false},
        {"interface proxy missing", "Interface", "ProxyStubClsid32", Target::kNone, "", true},
        {"interface library missing", "Interface", "TypeLib", Target::kNone, "", true},
    };
    for (const Case& c : cases) {
        const std::string owner = std::string(c.base) + "\\" + RandomGuid();
        const std::string guid = RandomGuid();
        PlantAt(kHkeyClassesRoot, owner, c.subkey, "", c.around + guid + c.around);
        switch (c.target) {
        case Target::kTypeLib:
            // A library counts as registered with a version subkey planted under it.
            PlantKeyAt(kHkeyClassesRoot, "TypeLib\\" + guid, "1.0");
            break;
        case Target::kInterface:
            PlantKeyAt(kHkeyClassesRoot, "Interface\\" + guid, "");
            break;
        case Target::kClass:
            PlantKeyAt(kHkeyClassesRoot, "CLSID\\" + guid, "");
            break;
        case Target::kClass32:
            PlantKeyAt(kHkeyClassesRoot, "CLSID\\" + guid, "", RegistryView::kDefault);
            break;
        case Target::kNone:
            break;
        }
        // A class key is scanned with id 42 by TestCLSIDTypelib, and an interface key with id 43
        // by TestInterfaceTypelib.
        const bool isClass = std::string_view(c.base) == "CLSID";
        const structPathToScan item =
            Item(isClass ? 42 : 43, owner, isClass ? "TestCLSIDTypelib" : "TestInterfaceTypelib");
        if (isClass)
            tests_.TestCLSIDTypelib(item);
        else
            tests_.TestInterfaceTypelib(item);
        std::vector<Finding> expected;
        // The finding names the referring subkey as both name and key, and carries the item's id
        // as its number.
        const std::string name = "HKCR\\" + owner + "\\" + c.subkey;
        if (c.reported)
            expected.push_back(
                {item.id, name, name, "",
                 GetText(text_keys::kDescriptionMisssigTypelib, "Missing type library") + " " +
                     guid,
                 RegistryView::k64Bit});
        EXPECT_EQ(TakeFindings(), expected) << c.label;
    }
    // Only keys named by a GUID, and only references that are GUIDs, are judged.
    const std::string odd = "Interface\\LumavexNotAGuid" + RandomGuid().substr(1, 8);
    // The key is not named by a GUID, so its reference to an unregistered library is not judged.
    PlantAt(kHkeyClassesRoot, odd, "TypeLib", "", RandomGuid());
    tests_.TestInterfaceTypelib(Item(43, odd, "TestInterfaceTypelib"));
    const std::string notGuid = "Interface\\" + RandomGuid();
    // The reference is braced but is not a GUID, so it is not judged.
    PlantAt(kHkeyClassesRoot, notGuid, "TypeLib", "", "{almost-a-guid}");
    tests_.TestInterfaceTypelib(Item(43, notGuid, "TestInterfaceTypelib"));
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
}

TEST_F(ComTest, EveryTestIsInTheTableUnderItsName) {
    for (const char* name : {"TestActiveXHKCR", "ScanHKCR_CLSID", "TestHKCRTypelib",
                             "TestCLSIDTypelib", "TestInterfaceTypelib"}) {
        // The table is fetched again for each name. Each name must appear in it, or the scan plan
        // could not reach the test by name.
        const auto table = ScanTestTable();
        EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const NamedScanTest& t) {
            return t.name == name;
        })) << name;
    }
    // A test found by its name runs on its item.
    const std::string owner = "Interface\\" + RandomGuid();
    PlantAt(kHkeyClassesRoot, owner, "TypeLib", "", RandomGuid());
    for (const NamedScanTest& t : ScanTestTable()) {
        if (t.name == "TestInterfaceTypelib")
            (tests_.*t.test)(Item(43, owner, "TestInterfaceTypelib"));
    }
    // The random library GUID is registered nowhere, so the one expected finding shows that the
    // test found by its name did run.
    EXPECT_EQ(ProblemCollection().Count(), 1);
}

} // namespace
} // namespace lmx::testing

// --- A machine fresh from wineboot -------------------------------------------------------

namespace lmx::testing {
namespace {

/// The build's own wineboot prefix, fresh and real: on the host build the registry and drive
/// of the template prefix itself (only read), under Wine the machine the tests run on.
class FreshMachineTest : public CoreTest {
protected:
    // Starts from an empty collection, so only the findings of this machine are counted.
    void SetUp() override {
        CoreTest::SetUp();
        ProblemCollection().Clear();
        const char* fresh = std::getenv("LMX_TEMPLATE_PREFIX");
        // The prefix is switched only when the machine has a prefix folder and LMX_TEMPLATE_PREFIX
        // is set and not empty. Otherwise the test reads whatever machine it runs on.
        if (machine_.PrefixDir().empty() || fresh == nullptr || *fresh == '\0')
            return; // under Wine the machine is already the fresh prefix
        previous_ = std::getenv("WINEPREFIX");
        SetPrefix(fresh);
        // Tells TearDown to restore the earlier WINEPREFIX; without the switch there is nothing to
        // restore.
        switched_ = true;
    }
    void TearDown() override {
        if (switched_)
            SetPrefix(previous_);
        ProblemCollection().Clear();
        CoreTest::TearDown();
    }

    /// Names the machine for the host build's registry and drives. putenv keeps the text
    /// itself, so each text lives as long as the process.
    static void SetPrefix(const std::string& folder) {
        // putenv stores the pointer it is given, not a copy. Each text is held through a
        // unique_ptr, so growing the vector moves only the pointers and never the character
        // buffers that the environment points into.
        static std::vector<std::unique_ptr<std::string>> texts;
        texts.push_back(std::make_unique<std::string>("WINEPREFIX=" + folder));
        putenv(texts.back()->data());
    }

    // The WINEPREFIX value in force before the switch, restored by TearDown.
    std::string previous_;
    bool switched_ = false;
};

/// Names of the subkeys (or values) of a key in one view.
std::vector<std::string> Names(uint32_t root, const std::string& path, bool subkeys,
                               uint32_t view) {
    std::vector<std::string> names;
    platform::RegKey key;
    // A key that cannot be opened in this view yields an empty list, not a failure.
    if (platform::RegOpenKey(root, path, platform::kKeyRead | view, key) != platform::kSuccess)
        return names;
    std::string name;
    // Indices are enumerated from 0 until the first non-success result, which ends the list.
    for (uint32_t i = 0;; ++i) {
        const platform::Win32Error error =
            subkeys ? platform::RegEnumKey(key, i, name) : platform::RegEnumValue(key, i, name);
        if (error != platform::kSuccess)
            break;
        names.push_back(name);
    }
    return names;
}

bool Absent(const std::string& path) {
    uint32_t attributes = 0;
    // Any failure to read the attributes counts as absent, not only a missing file.
    return platform::GetAttributes(path, attributes) != platform::kSuccess;
}

TEST_F(FreshMachineTest, NothingThatExistsIsReported) {
    std::string windows, programFiles, system;
    ASSERT_EQ(platform::GetWindowsFolder(windows), platform::kSuccess);
    ASSERT_EQ(platform::GetSystemFolder(system), platform::kSuccess);
    ASSERT_EQ(platform::GetShellFolder(platform::kCsidlProgramFiles, programFiles),
              platform::kSuccess);
    // A system folder without kernel32.dll means no prefix from wineboot is available, so the test
    // is skipped instead of failing.
    if (Absent(system + "\\kernel32.dll"))
        GTEST_SKIP() << "no machine fresh from wineboot here";
    // The scan tests resolve paths against these folders, so they are filled from this machine
    // before any test runs. The 64-bit program folder comes from the registry's ProgramFilesDir
    // value.
    Folders().windows = windows;
    Folders().system = system;
    Folders().programFiles = programFiles;
    Folders().programFiles64 = ReadRegistryString(
        kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
    Globals().OsVersionCode = 9;
    WindowsSxS().Init(windows);

    struct Entry {
        uint32_t root;
        const char* path;
        bool subkeys;
        int32_t id;
        const char* test;
    };
    // Each row names a key, whether its subkeys or its values become items, and the id and named
    // test to run on each item. The rows cover the class tests here and the other registry scans.
    const Entry entries[] = {
        {kHkeyClassesRoot, "", true, 18, "TestActiveXHKCR"},
        {kHkeyClassesRoot, "CLSID", true, 15, "ScanHKCR_CLSID"},
        {kHkeyClassesRoot, "CLSID", true, 42, "TestCLSIDTypelib"},
        {kHkeyClassesRoot, "Interface", true, 43, "TestInterfaceTypelib"},
        {kHkeyClassesRoot, "Typelib", true, 27, "TestHKCRTypelib"},
        {kHkeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true, 4,
         "TestUninstallString"},
        {kHkeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true, 40,
         "TestEmptyKey"},
        {kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", false, 5,
         "TestValueAsPath"},
        {platform::kHkeyCurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", false, 6,
         "TestValueAsPath"},
        {kHkeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts", false, 7,
         "TestValueAsPath"},
        {kHkeyLocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", false, 8,
         "TestValueAsPath"},
        {kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", false, 9,
         "TestValuenameAsPath"},
        {kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths", true, 3,
         "TestAppPath"},
        {kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\Shares", false, 24,
         "TestSharedFolder"},
        {kHkeyLocalMachine, "Software\\Microsoft\\Windows\\Help", false, 34, "TestHelp"},
        {kHkeyLocalMachine, "Software\\Microsoft\\Windows\\HTML Help", false, 35, "TestHelp"},
        {kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders",
         false, 16, "TestValuenameAsPath"},
        {kHkeyLocalMachine,
         "Software\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache", true, 20,
         "TestArpCache"},
    };
    classCleaningFunc tests;
    size_t items = 0;
    for (const Entry& entry : entries) {
        // The test is found by name, as the scan plan does. An absent name stops the test, since
        // every row would otherwise be skipped silently.
        const auto table = ScanTestTable();
        const auto named = std::find_if(table.begin(), table.end(), [&](const NamedScanTest& t) {
            return t.name == entry.test;
        });
        ASSERT_NE(named, table.end()) << entry.test;
        // Every entry of either view, as a plan of either view would hand it over.
        std::set<std::string> seen;
        for (uint32_t view : {platform::kKeyWow64_32Key, platform::kKeyWow64_64Key}) {
            for (const std::string& name : Names(entry.root, entry.path, entry.subkeys, view)) {
                if (!seen.insert(name).second)
                    continue;
                structPathToScan item;
                item.id = entry.id;
                item.registryKey = static_cast<int32_t>(entry.root);
                // For subkeys the item path is the subkey, e.g. "CLSID\{guid}". For values the
                // path stays the key and the value's name goes in registryValueName.
                item.registryPath =
                    entry.subkeys ? std::string(entry.path) + "\\" + name : std::string(entry.path);
                item.registryValueName = entry.subkeys ? "" : name;
                item.testFunction = entry.test;
                (tests.*named->test)(item);
                ++items;
            }
        }
    }
    // More than 1000 items shows that the registry was actually walked, so the lack of findings
    // below is meaningful.
    EXPECT_GT(items, 1000u);
    // Every finding is confirmed by a look of its own: the path named is absent from the disk.
    for (int32_t i = 1; i <= ProblemCollection().Count(); ++i) {
        const ProblemRef p = ProblemCollection().Problem(i);
        // Each finding is printed so a failing run shows what was reported.
        std::printf("finding %d\t%s\t%s\n", p->pInternalType, p->uid().c_str(),
                    p->pDescription.c_str());
        // A finding with a missing file must name a path that really is absent. A finding without
        // one points at a registry key, which a fresh machine should not have broken, so it fails
        // outright.
        if (!p->pCureMissingfile.empty())
            EXPECT_TRUE(Absent(p->pCureMissingfile)) << p->uid();
        else
            ADD_FAILURE() << "a key finding on a fresh machine: " << p->uid();
    }
}

} // namespace
} // namespace lmx::testing
