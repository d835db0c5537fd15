// The settings store: reads and their defaults, numbers, the migration, the identifier, the
// program settings in the registry, myBool and the option set.
#include "core_fixture.h"

#include "gui/core/options.h"
#include "gui/core/settings.h"
#include "gui/core/text_util.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace lmx::testing {
namespace {

// The table sets out ParseWholeNumber's rules. Surrounding spaces and a plus sign are accepted. An
// exact half rounds to the even neighbour: 2.5 gives 2, 3.5 gives 4, 0.5 gives 0 and -2.5 gives
// -2. Anything past the half rounds up, so 2.50001 gives 3. A bare ".7" or "7." still converts.
// Texts outside the int32 range, commas, exponents, trailing letters and a lone sign or point are
// refused.
TEST(WholeNumbers, ConvertAsTheSettingsStoreReadsThem) {
    struct Case {
        const char* text;
        bool converts;
        int32_t value;
    };
    const Case cases[] = {
        {"12", true, 12},
        {"-7", true, -7},
        {"+3", true, 3},
        {" 42 ", true, 42},
        {"2.5", true, 2},
        {"3.5", true, 4},
        {"-2.5", true, -2},
        {"2.50001", true, 3},
        {"2.4999", true, 2},
        {"0.5", true, 0},
        {"1.5", true, 2},
        {".7", true, 1},
        {"7.", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"12abc", false, 0},
        {"1,5", false, 0},
        {"-", false, 0},
        {".", false, 0},
        {"1e3", false, 0},
    };
    for (const Case& c : cases) {
        // The sentinel -999 shows that a refused text leaves the output untouched, which the next
        // check expects whenever converts is false.
        int32_t value = -999;
        EXPECT_EQ(ParseWholeNumber(c.text, value), c.converts) << "'" << c.text << "'";
        EXPECT_EQ(value, c.converts ? c.value : -999) << "'" << c.text << "'";
    }
}

using SettingsTest = CoreTest;

TEST_F(SettingsTest, ReadsTellEmptyFromMissing) {
    // The file mixes true-looking words that are not "1", an empty value and fractional numbers,
    // so each read below can be told apart from its default.
    WriteBytes(SetupFile(), "[Main]\r\ndeletereadonly=yes\r\nnotifyonstart=\r\nTrueText=true\r\n"
                            "count=2.5\r\nodd=3.5\r\nword=many\r\none=1\r\n");
    EXPECT_FALSE(ReadSetupBool("deletereadonly", false)) << "only \"1\" is true";
    EXPECT_FALSE(ReadSetupBool("notifyonstart", true)) << "an empty value is not the default";
    // The key is stored as "TrueText", so this checks both the capital-blind lookup and that the
    // word "true" still reads as false.
    EXPECT_FALSE(ReadSetupBool("truetext", true));
    EXPECT_TRUE(ReadSetupBool("ONE", false)) << "keys are found whatever their capitals";
    EXPECT_TRUE(ReadSetupBool("playsoundonfinish", true)) << "missing key: the default";
    // An empty stored value comes back as an empty string; only a key that is absent gives the
    // default.
    EXPECT_EQ(ReadSetup("notifyonstart", "dflt"), "");
    EXPECT_EQ(ReadSetup("missing", "dflt"), "dflt");
    // "2.5" gives 2 and "3.5" gives 4, the same half-to-even rounding as ParseWholeNumber.
    EXPECT_EQ(ReadSetupInt("count", 9), 2);
    EXPECT_EQ(ReadSetupInt("odd", 9), 4);
    // A value that does not convert, including an empty one, gives the caller's default 9 and not
    // 0.
    EXPECT_EQ(ReadSetupInt("word", 9), 9);
    EXPECT_EQ(ReadSetupInt("notifyonstart", 9), 9);
    EXPECT_EQ(ReadSetupInt("missing", 9), 9);
    // A settings file that does not exist gives the defaults for both text and number reads.
    EXPECT_EQ(ReadIni("Main", "missing", "d", InProgram("no such.ini")), "d");
    EXPECT_EQ(ReadIniInt("Main", "count", 5, InProgram("no such.ini")), 5);
}

TEST_F(SettingsTest, LongValuesAreCutByTheReadBuffer) {
    const std::string longValue(5000, 'v');
    WriteSetup("long", longValue);
    // Only the first 2047 of the 5000 stored characters come back, with no error, so callers get a
    // cut value silently.
    EXPECT_EQ(ReadSetup("long", ""), std::string(2047, 'v'));
}

TEST_F(SettingsTest, BadSettingsFilesGiveTheDefaults) {
    // The cases are binary bytes with embedded nulls, a UTF-16 byte-order mark ending on an odd
    // byte, text with no section and a lone "[", and 3 MB of "[".
    const std::string binary = Bytes("\x00\x01\xff\xfe\x00[Main]\x00notifyonstart=0\x00");
    const std::string halfUtf16 = Bytes("\xff\xfe[\0M\0a\0i\0n\0]\0\r\0\n\0k\0=\0") + "\x31";
    const std::string cases[] = {binary, halfUtf16, "garbage without sections\r\n=\r\n[",
                                 std::string(3 * 1024 * 1024, '[')};
    for (const std::string& bytes : cases) {
        WriteBytes(SetupFile(), bytes);
        // Whatever the file holds, both a boolean and a number read must fall back to their
        // defaults rather than fail.
        EXPECT_TRUE(ReadSetupBool("playsoundonfinish", true));
        EXPECT_EQ(ReadSetupInt("last_benchmark_day", 0), 0);
    }
}

TEST_F(SettingsTest, WritesGoToSectionMainOfTheChosenFile) {
    // The folder is created before the write that goes to PersistentDataFile.
    ASSERT_EQ(platform::CreateFolder(PersistentFolder()), platform::kSuccess);
    WriteSetup("user_language", "de_DE");
    WriteSetupBool("deletereadonly", true);
    WriteSetupInt("last_benchmark_day", 31);
    WriteSetupInt("totalrepair_count", -4, PersistentDataFile());
    // Writes with no file argument land in SetupFile under [Main], in write order, with CRLF line
    // ends and a true boolean stored as 1. The value sent to the data file does not appear here.
    EXPECT_EQ(ReadBytes(SetupFile()),
              "[Main]\r\nuser_language=de_DE\r\ndeletereadonly=1\r\nlast_benchmark_day=31\r\n");
    // A negative number round-trips through the data file.
    EXPECT_EQ(ReadSetupInt("totalrepair_count", 0, PersistentDataFile()), -4);
}

TEST_F(SettingsTest, MigrationMovesAnOldValueOnce) {
    (void)platform::CreateFolder(PersistentFolder());
    WriteSetup("totalrepair_count", "12");
    // Migration copies the setup value into the data file and leaves a marker text in its place in
    // setup.
    MigrateToPersistent("totalrepair_count");
    EXPECT_EQ(ReadSetup("totalrepair_count", "", PersistentDataFile()), "12");
    EXPECT_EQ(ReadSetup("totalrepair_count", ""), "--migrated to persistent file--");
    const std::string setupAfter = ReadBytes(SetupFile());
    const std::string dataAfter = ReadBytes(PersistentDataFile());
    // A second call finds the marker and must leave both files byte for byte unchanged, so the
    // marker never overwrites the moved value.
    MigrateToPersistent("totalrepair_count");
    EXPECT_EQ(ReadBytes(SetupFile()), setupAfter) << "a second start changes nothing";
    EXPECT_EQ(ReadBytes(PersistentDataFile()), dataAfter);

    // data.ini's own value wins over an old one.
    WriteSetup("telemetry_allowed", "1", PersistentDataFile());
    // The data file already holds its own value here, so migration keeps it and leaves setup's old
    // "0" unmarked.
    WriteSetup("telemetry_allowed", "0");
    MigrateToPersistent("telemetry_allowed");
    EXPECT_EQ(ReadSetup("telemetry_allowed", "", PersistentDataFile()), "1");
    EXPECT_EQ(ReadSetup("telemetry_allowed", ""), "0");

    // A key that setup.ini never had is carried over empty.
    MigrateToPersistent("migrated_273");
    // A key absent from setup is still written to the data file, as an empty value, and setup gets
    // the marker.
    EXPECT_EQ(ReadSetup("migrated_273", "<none>", PersistentDataFile()), "");
    EXPECT_EQ(ReadSetup("migrated_273", ""), "--migrated to persistent file--");
}

TEST_F(SettingsTest, RepairCountIsStoredInDataIni) {
    (void)platform::CreateFolder(PersistentFolder());
    // Starting from 41, two increments give 43, both in Globals and under totalrepair_count in the
    // data file.
    Globals().RepairCount = 41;
    IncrementRepairCount();
    IncrementRepairCount();
    EXPECT_EQ(Globals().RepairCount, 43);
    EXPECT_EQ(ReadSetupInt("totalrepair_count", 0, PersistentDataFile()), 43);
}

/// Removes the machine-wide identifier and the program settings before and after a test, as
/// the Windows build works on the build's own prefix.
class RegistrySettingsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // Cleaning before the test keeps a leftover identifier or section from another run from
        // satisfying the checks. Cleaning after keeps this test's values out of later tests.
        Clean();
    }
    void TearDown() override {
        Clean();
        CoreTest::TearDown();
    }
    static void Clean() {
        platform::RegKey setup;
        // The value is deleted only if the key opens with full access. Results are ignored because
        // the value or keys may well be absent.
        if (platform::RegOpenKey(platform::kHkeyLocalMachine, "software\\setup",
                                 platform::kKeyAllAccess, setup) == platform::kSuccess)
            (void)platform::RegDeleteValue(setup, "ProductUniqId");
        // These are the two sections that the program-settings test writes.
        for (const char* key : {"command", "scheduler.search"})
            (void)platform::RegDeleteKey(platform::kHkeyCurrentUser,
                                         std::string(kProgramSettingsKey) + "\\" + key);
    }
};

TEST_F(RegistrySettingsTest, IdentifierIsMadeOnceAndKept) {
    const std::string id = GetUniqid();
    // The identifier is 28 decimal digits. A second call must return the same one, read back from
    // the registry.
    ASSERT_EQ(id.size(), 28u);
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
    EXPECT_EQ(GetUniqid(), id);
    platform::RegKey setup;
    ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine, "software\\setup",
                                   platform::kKeyRead, setup),
              platform::kSuccess);
    // The 64 zeroed bytes hold the 28 digits and their terminator. The zero fill keeps
    // std::string(stored) bounded.
    char stored[64] = {};
    uint32_t size = sizeof stored;
    uint32_t type = 0;
    ASSERT_EQ(platform::RegQueryValue(setup, "ProductUniqId", &type,
                                      reinterpret_cast<uint8_t*>(stored), &size),
              platform::kSuccess);
    // The value is stored as a plain registry string under ProductUniqId.
    EXPECT_EQ(type, platform::kRegSz);
    EXPECT_EQ(std::string(stored), id);
}

TEST_F(RegistrySettingsTest, ProgramSettingsLiveInTheApplicationsKey) {
    // Before any save, the read gives the caller's default.
    EXPECT_EQ(GetProgramSetting("command", "maximize", "0"), "0");
    SaveProgramSetting("command", "maximize", "1");
    // A value with a non-ASCII letter must round-trip unchanged.
    SaveProgramSetting("scheduler.search", "lastrun", "12.12.2026 Ünter");
    EXPECT_EQ(GetProgramSetting("command", "maximize", "0"), "1");
    EXPECT_EQ(GetProgramSetting("scheduler.search", "lastrun", ""), "12.12.2026 Ünter");
    // A missing value in a section that exists still gives the default.
    EXPECT_EQ(GetProgramSetting("scheduler.search", "hour", "dflt"), "dflt");

    // Clean removed the command subkey first, so opening it at this literal path shows that
    // SaveProgramSetting creates each section as a subkey there.
    platform::RegKey key;
    ASSERT_EQ(platform::RegOpenKey(platform::kHkeyCurrentUser,
                                   "Software\\VB and VBA Program Settings\\lmx4\\command",
                                   platform::kKeyRead, key),
              platform::kSuccess);
}

class FakeCheckBox : public CheckBoxControl {
public:
    int Value() const override { return value; }
    void SetValue(int newValue) override { value = newValue; }
    // The -1 start shows whether LinkFormField wrote into the box.
    int value = -1;
};

TEST_F(SettingsTest, BooleanOptionFollowsItsStoreAndCheckBox) {
    (void)platform::CreateFolder(PersistentFolder());
    myBool option;
    // The third argument chooses the data file as the store, as the persistent option below shows.
    option.Init("notifyonstart", true, false);
    EXPECT_TRUE(option.value());
    // With no box linked, SaveChange stores nothing, and the setup file is not even created.
    option.SaveChange();
    EXPECT_EQ(ReadBytes(SetupFile()), "<missing>") << "no linked box: nothing stored";

    FakeCheckBox box;
    // Linking copies the current true value into the box as 1.
    option.LinkFormField(box);
    EXPECT_EQ(box.value, 1);
    box.value = 0;
    // SaveChange takes the box's 0 as the option's value and stores it as "0".
    option.SaveChange();
    EXPECT_FALSE(option.value());
    EXPECT_EQ(ReadSetup("notifyonstart", ""), "0");

    // Init resets the option and drops the link, so the box's 1 is not read and the stored "0"
    // stays.
    option.Init("notifyonstart", true, false);
    box.value = 1;
    option.SaveChange();
    EXPECT_EQ(ReadSetup("notifyonstart", ""), "0") << "Init forgets the linked box";

    myBool persistent;
    persistent.Init("telemetry_allowed", false, true);
    // Setting the value of a persistent option writes "1" into the data file at once, and nothing
    // into setup.
    persistent.value(true);
    EXPECT_EQ(ReadSetup("telemetry_allowed", "", PersistentDataFile()), "1");
    EXPECT_EQ(ReadSetup("telemetry_allowed", "<none>"), "<none>");
}

TEST_F(SettingsTest, OptionSetHasEveryKeyDefaultAndStore) {
    (void)platform::CreateFolder(PersistentFolder());
    // The upper-case key in the file is still found by the option keyed scanrange_fonts.
    WriteSetup("SCANRANGE_FONTS", "0");
    myOptions options;
    EXPECT_FALSE(options.scanrange_Fonts().value()) << "read whatever the capitals";
    EXPECT_TRUE(options.autoPause().value());
    EXPECT_FALSE(options.block_spy_ips().value());

    struct Case {
        myBool& option;
        const char* key;
        bool defaultValue;
        bool persistent;
    };
    // Each row gives an option, its key exactly as stored with its mixed capitals, its default,
    // and whether it lives in the data file.
    const Case cases[] = {
        {options.autoPause(), "auto_pause", true, false},
        {options.scanrange_Fonts(), "scanrange_fonts", true, false},
        {options.scanrange_EmptyFolders(), "scanrange_emptyfolders", true, false},
        {options.scanrange_MenuOrder(), "scanrange_MenuOrder", true, false},
        {options.scanrange_FileTemp(), "scanrange_FileTemp", true, false},
        {options.scanrange_FileCache(), "scanrange_FileCache", true, false},
        {options.scanrange_Shortcuts(), "scanrange_Shortcuts", true, false},
        {options.scanrange_ActiveX(), "scanrange_ActiveX", true, false},
        {options.scanrange_BrokenPaths(), "scanrange_BrokenPaths", true, false},
        {options.scanrange_InstallUninstall(), "scanrange_InstallUninstall", true, false},
        {options.scanrange_RunEntries(), "scanrange_RunEntries", true, false},
        {options.scanrange_Clsid(), "scanrange_Clsid", true, false},
        {options.scanrange_UnusedSuffixes(), "scanrange_UnusedSuffixes", true, false},
        {options.scanrange_Help(), "scanrange_Help", true, false},
        {options.scanrange_TypeLib(), "scanrange_TypeLib", true, false},
        {options.scanrange_EmptyKeys(), "scanrange_EmptyKeys", true, false},
        {options.telemetry_allowed(), "telemetry_allowed", false, true},
        {options.telemetry_asked_explicitly(), "telemetry_asked_explicitly", false, true},
        {options.turbo_basic(), "turbo_basic", false, false},
        {options.turbo_advanced(), "turbo_advanced", false, false},
        {options.turbo_network(), "turbo_network", false, false},
        {options.junk_autorun(), "junk_autorun", false, false},
        {options.block_spy_ips(), "block_spy_ips", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.option.setupEntryName(), c.key);
        EXPECT_EQ(c.option.persistent(), c.persistent) << c.key;
        // scanrange_fonts is left out of the default check because the file written above set it
        // to 0.
        if (std::string(c.key) != "scanrange_fonts") {
            EXPECT_EQ(c.option.value(), c.defaultValue) << c.key;
        }
    }
}

TEST_F(SettingsTest, StoredSettingsFileIsTheSameOnBothBuilds) {
    // The same writes give the same bytes as Windows' own WritePrivateProfileString; the
    // expected file was written by it under Wine.
    WriteSetup("program_full_version", "4.0.325");
    WriteSetup("totalrepair_since", "12/12/2026");
    WriteSetupBool("deletereadonly", false);
    WriteSetup("  last_scan_date", "   12/12/2026, 11:53:33 PM");
    WriteSetup("scheduler_search", "Monday 10:00");
    WriteSetup("registry_hives", "");
    WriteSetup("user_language", "hu");
    // Rewriting a key replaces its value in place, so program_full_version keeps its first
    // position.
    WriteSetup("program_full_version", "4.0.326");
    WriteSetup("totalrepair_since", "1/1/2027");
    const std::string expected =
        "[Main]\r\nprogram_full_version=4.0.326\r\ntotalrepair_since=1/1/2027\r\n"
        "deletereadonly=0\r\nlast_scan_date=12/12/2026, 11:53:33 PM\r\n"
        "scheduler_search=Monday 10:00\r\nregistry_hives=\r\nuser_language=hu\r\n";
    // Leading spaces of both key and value are dropped, and the empty value is kept as
    // "registry_hives=".
    EXPECT_EQ(ReadBytes(SetupFile()), expected);
}

} // namespace
} // namespace lmx::testing
