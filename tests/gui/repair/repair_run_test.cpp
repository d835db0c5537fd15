// The repair run: the action of each problem number, backups before deletions, the rollback
// set that gives the registry back, stopping, restore points, files into the bin, self-learning
// and entries that changed between the scan and the repair.
#include "gui/core/settings.h"
#include "tests/gui/repair/repair_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace lmx::testing {
namespace {

using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

// Matches a whole line exactly, so a line that only begins with text does not count; the prefix
// checks below use IndexOf instead.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

/// Index of the first line that begins with text; -1 when none does.
int IndexOf(const std::vector<std::string>& lines, const std::string& text) {
    // rfind with a start position of 0 can only match at the very beginning, so this is a
    // starts-with test.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(text, 0) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// With no problems collected, the run logs only its first step. It writes no rollback file and
// leaves the app log empty.
TEST_F(RepairTest, AnEmptyCollectionOnlyLogsTheStart) {
    runRepair(view_);
    const std::vector<std::string> run = RunLogTexts();
    EXPECT_TRUE(Contains(run, "runRepair.1"));
    EXPECT_FALSE(Contains(run, "runRepair.2"));
    EXPECT_FALSE(FileExists(PersistentFile("rollback.ini")));
    EXPECT_TRUE(AppLogTexts().empty());
}

// Each row plants its own key T<n>, so the deletions of one case cannot change what a later case
// sees. The failure message names the case by the same n.
TEST_F(RepairTest, EachProblemNumberDeletesWhatItsActionSays) {
    // Every case works on a fresh key T<n>: default value, value "v", subkey "Sub" with "w".
    const struct {
        int32_t type;
        std::string key; // below T<n>; "" is T<n> itself
        std::string value;
        // False means the run counts one failed run for the problem. In both cases the problem
        // leaves the collection (checked below).
        bool repaired;
        // The state each planted item must be in afterwards: T<n> itself, T<n>\Sub, T<n>'s default
        // value "d" and its value "v" = "1".
        bool keyStays, subStays, defaultStays, vStays;
    } cases[] = {
        {15, "Sub", "", true, false, false, false, false}, // the parent, recursively
        {17, "", "", true, false, false, false, false},    // recursive
        {20, "", "", false, true, true, true, true},       // not recursive: has a subkey
        {20, "Sub", "", true, true, false, true, true},    // not recursive, a leaf
        {3, "", "", true, true, true, false, true},        // the default value may go
        {99, "", "", true, true, true, true, true},        // an empty name is refused
        {99, "", "v", true, true, true, true, false},
        {99, "", "absent", false, true, true, true, true}, // nothing to delete: code 2
    };
    // RepairProblem is called directly here rather than through runRepair, so the test opens the
    // rollback set itself before the first case.
    ASSERT_TRUE(Roollback().NewSet());
    int n = 0;
    // Example, case 3: type 20 on T3 itself finds the subkey Sub and deletes nothing, so
    // everything stays and one failed run is counted. Case 4 aims the same type at the leaf
    // T4\Sub, which goes.
    for (const auto& c : cases) {
        // The pre-increment numbers the keys T1 to T8 in the same order as the rows of the table.
        const std::string top = "T" + std::to_string(++n);
        Plant(kHkeyCurrentUser, top, "", platform::kRegSz, "d");
        Plant(kHkeyCurrentUser, top, "v", platform::kRegSz, "1");
        Plant(kHkeyCurrentUser, top + "\\Sub", "w", platform::kRegSz, "2");
        const std::string key = c.key.empty() ? top : top + "\\" + c.key;
        const ProblemRef problem =
            AddRegistryProblem(c.type, kHkeyCurrentUser, KeyOf(key), c.value);
        // RepairProblem returns true for any known uid, even when nothing could be deleted (cases
        // 3 and 8). Only an unknown uid gives false, as the last line shows.
        ASSERT_TRUE(RepairProblem(problem->uid(), true));
        const std::string where = "case " + std::to_string(n);
        // Repaired or not, the problem is taken out of the collection.
        EXPECT_EQ(ProblemCollection().ProblemByUID(problem->uid()), nullptr) << where;
        // One failed run is counted only for the two rows marked not repaired.
        EXPECT_EQ(FailedRuns(problem->uid()), c.repaired ? 0 : 1) << where;
        EXPECT_EQ(RegistryKeyExists(kHkeyCurrentUser, KeyOf(top)), c.keyStays) << where;
        EXPECT_EQ(RegistryKeyExists(kHkeyCurrentUser, KeyOf(top + "\\Sub")), c.subStays) << where;
        EXPECT_EQ(ReadRegistryString(kHkeyCurrentUser, KeyOf(top), "") == "d", c.defaultStays)
            << where;
        EXPECT_EQ(ReadRegistryString(kHkeyCurrentUser, KeyOf(top), "v") == "1", c.vStays) << where;
    }
    // An unknown uid is the one case that makes RepairProblem return false.
    EXPECT_FALSE(RepairProblem("no such uid", true));
}

// Type 15 works on the parent of the named key. This raw name, not passed through KeyOf, has no
// backslash and so no parent. Nothing is deleted and no backup file is made, yet the problem
// counts as repaired.
TEST_F(RepairTest, AParentOfAKeyWithoutBackslashIsNothingAndCountsAsRepaired) {
    const ProblemRef problem = AddRegistryProblem(15, kHkeyCurrentUser, "LumavexNoParent", "");
    ASSERT_TRUE(RepairProblem(problem->uid(), true));
    EXPECT_EQ(FailedRuns(problem->uid()), 0);
    EXPECT_TRUE(BackupFiles().empty());
}

// The tree is four levels deep: Deep, one, two and three.
TEST_F(RepairTest, ARecursiveDeletionGoesDeepestFirstAndLogsEveryKey) {
    Plant(kHkeyCurrentUser, "Deep\\one\\two\\three", "x", platform::kRegSz, "1");
    ASSERT_TRUE(Roollback().NewSet());
    ASSERT_EQ(DeleteRegistryKey(kHkeyCurrentUser, KeyOf("Deep"), true, true, true),
              platform::kSuccess);
    // Repair log rows spell the root as the prefix "HKCU\" in front of the full key path.
    const std::string root = "HKCU\\" + KeyOf("Deep");
    // The rows run from three up to Deep, so every child is deleted and logged before its parent.
    EXPECT_EQ(RepairLogRows(),
              (std::vector<std::string>{"deleted;registry key;" + root + "\\one\\two\\three",
                                        "deleted;registry key;" + root + "\\one\\two",
                                        "deleted;registry key;" + root + "\\one",
                                        "deleted;registry key;" + root}));
    // The app log names only the top key, once, before the deletion starts.
    EXPECT_EQ(AppLogTexts().front(), " >>> Deleting (recursive) registry key " + root);
}

// The same content goes into both views, so a deletion or restore that hits the wrong view shows
// up as a difference in one of the two snapshots.
TEST_F(RepairTest, RepairThenRestoreGivesBackTheRegistryInBothViews) {
    const std::string nonAscii = "Caf\xC3\xA9 \xE2\x82\xAC";
    for (const RegistryView view : {RegistryView::k64Bit, RegistryView::kDefault}) {
        // Binary values of size 0, 1, 1024, 1025 and 65536 give one empty value, tiny ones, two
        // either side of 1024, and a large one.
        for (const size_t size : {0, 1, 1024, 1025, 65536})
            PlantRaw(kHkeyLocalMachine, "Values", "bin" + std::to_string(size),
                     platform::kRegBinary, std::string(size, '\x5A'), view);
        PlantRaw(kHkeyLocalMachine, "Values", nonAscii, platform::kRegSz, Bytes("a\0b\0\0\0"),
                 view);
        PlantRaw(kHkeyLocalMachine, "Values", "q", platform::kRegQword, Bytes("\1\2\3\4\5\6\7\x08"),
                 view);
        PlantRaw(kHkeyLocalMachine, "Values", "none", platform::kRegNone, "", view);
        Plant(kHkeyLocalMachine, "Tree\\one\\two\\three", "x", platform::kRegSz, "deep", view);
        Plant(kHkeyLocalMachine, "Tree", "", platform::kRegSz, "top", view);
        PlantKey(kHkeyLocalMachine, "Empty", view);
    }
    // The problems were judged in the 32-bit view; their 64-bit namesakes stay as they are.
    const RegistryView judged = RegistryView::kDefault;
    // Both views are taken whole, before the problems are added and the run starts.
    const std::string before32 = Snapshot(kHkeyLocalMachine, "", judged);
    const std::string before64 = Snapshot(kHkeyLocalMachine, "", RegistryView::k64Bit);
    // Type 17 deletes Tree recursively, 40 deletes the empty key, and 99 deletes single values,
    // all in the judged view.
    AddRegistryProblem(17, kHkeyLocalMachine, KeyOf("Tree"), "", judged);
    AddRegistryProblem(40, kHkeyLocalMachine, KeyOf("Empty"), "", judged);
    for (const std::string name : {"bin0", "bin1", "bin1024", "bin1025", "bin65536", "q", "none"})
        AddRegistryProblem(99, kHkeyLocalMachine, KeyOf("Values"), name, judged);
    AddRegistryProblem(99, kHkeyLocalMachine, KeyOf("Values"), nonAscii, judged);
    // Every problem here is a registry problem, so this count is also the number of backup files
    // expected further down.
    const int32_t registryProblems = ProblemCollection().Count();

    runRepair(view_);

    EXPECT_EQ(ProblemCollection().Count(), 0);
    // After the recursive deletion, Tree is missing in the judged view.
    EXPECT_FALSE(Snapshot(kHkeyLocalMachine, "Tree", judged) != "<missing>");
    EXPECT_EQ(Snapshot(kHkeyLocalMachine, "Empty", judged), "<missing>");
    // The 64-bit namesakes are untouched by the run.
    EXPECT_EQ(Snapshot(kHkeyLocalMachine, "", RegistryView::k64Bit), before64);
    // The run leaves one backup file for each registry problem.
    EXPECT_EQ(static_cast<int32_t>(BackupFiles().size()), registryProblems);
    const std::vector<std::string> app = AppLogTexts();
    EXPECT_EQ(app.front(), "Repair started");
    // The finish line carries the count of unrepaired problems first, here 0, followed by the
    // time, which varies and is not checked.
    EXPECT_EQ(app.back().rfind("Repair finished (unrepaired problems, time in msec);0;", 0), 0u)
        << app.back();

    // Set "1" is the one this run opened. Restoring it must bring back the whole judged view byte
    // for byte and still leave the 64-bit view alone.
    Roollback().Reload();
    ASSERT_TRUE(Roollback().RestoreSet("1"));
    EXPECT_EQ(Snapshot(kHkeyLocalMachine, "", judged), before32);
    EXPECT_EQ(Snapshot(kHkeyLocalMachine, "", RegistryView::k64Bit), before64);
}

// Five values and five type-99 problems on one key. The hook below asks for a stop during the run.
TEST_F(RepairTest, AStopAfterTheThirdProblemLeavesTheRestAndNoFinishLine) {
    for (int i = 1; i <= 5; ++i)
        Plant(kHkeyCurrentUser, "Stop", "v" + std::to_string(i), platform::kRegSz, "x");
    for (int i = 1; i <= 5; ++i)
        AddRegistryProblem(99, kHkeyCurrentUser, KeyOf("Stop"), "v" + std::to_string(i));
    // The value 77 is planted so the test can show that a stopped run leaves
    // last_scan_errors_unrepaired as it was.
    WriteSetupInt("last_scan_errors_unrepaired", 77, PersistentDataFile());
    // The view calls onEvents on each event round. On round 3 the state is switched to Stopping,
    // and the checks below show that three problems were repaired before the run gave up.
    view_.onEvents = [this] {
        if (view_.eventRounds == 3)
            Globals().ProgramState = ProgramStateCode::Stopping;
    };
    runRepair(view_);
    // The scan that called the repair ends it and only then goes idle.
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Stopping);
    // The two problems not reached (v4 and v5) stay collected.
    EXPECT_EQ(ProblemCollection().Count(), 2);
    // Only the three repairs done before the stop are added to totalrepair_count.
    EXPECT_EQ(ReadSetupInt("totalrepair_count", 0, PersistentDataFile()), 3);
    EXPECT_EQ(ReadSetupInt("last_scan_errors_unrepaired", 0, PersistentDataFile()), 77);
    EXPECT_EQ(IndexOf(AppLogTexts(), "Repair finished"), -1);
    // v4 was never reached, so it is still there.
    EXPECT_EQ(ReadRegistryString(kHkeyCurrentUser, KeyOf("Stop"), "v4"), "x");
    Roollback().Reload();
    // The set opened by the stopped run is still usable: restoring it brings back the three values
    // it deleted.
    ASSERT_TRUE(Roollback().RestoreSet("1"));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(ReadRegistryString(kHkeyCurrentUser, KeyOf("Stop"), "v" + std::to_string(i)),
                  "x");
}

// Run once with 99 problems and once with 100. The restore point must appear only from
// kRestorePointFromProblems on, and before the "Repair started" line.
TEST_F(RepairTest, ARestorePointComesFromAHundredProblemsOn) {
    for (const int count : {99, 100}) {
        // The app log is removed each round, so IndexOf only sees lines from the current run.
        std::filesystem::remove(std::filesystem::path(machine_.NativeFolder()) / "Lumavex" /
                                "app.log");
        view_.states.clear();
        // runRepair leaves the state Idle (checked at the end of the loop), so each round starts
        // from Repairing again.
        Globals().ProgramState = ProgramStateCode::Repairing;
        // Problems that delete nothing: an empty value name that their number refuses.
        for (int i = 0; i < count; ++i)
            AddRegistryProblem(99, kHkeyCurrentUser, KeyOf("Nothing"), "");
        runRepair(view_);
        const std::vector<std::string> app = AppLogTexts();
        const int point = IndexOf(app, "System restore point lmx4 - standard ");
        if (count < kRestorePointFromProblems) {
            EXPECT_EQ(point, -1);
        } else {
            ASSERT_NE(point, -1);
            // The restore point is created before the repair itself begins.
            EXPECT_LT(point, IndexOf(app, "Repair started"));
            // CreatingRestorePoint is the first state the view receives in a run that makes one.
            EXPECT_EQ(view_.states.front(),
                      static_cast<int>(ProgramStateCode::CreatingRestorePoint));
        }
        EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
    }
}

// Each case is a file, optionally made read-only, with the deletereadonly option set before it.
// The file must be gone and logged exactly when trashed is true.
TEST_F(RepairTest, FilesGoToTheBinAndReadOnlyOnesOnlyWhenTheOptionAllows) {
    namespace fs = std::filesystem;
    const struct {
        std::string name;
        bool readOnly;
        bool option;
        bool trashed;
    } cases[] = {
        {"plain.txt", false, false, true},
        {"readonly-off.txt", true, false, false},
        {"readonly-on.txt", true, true, true},
    };
    for (const auto& c : cases) {
        // The option is written anew for each case, so no case inherits the setting of the one
        // before.
        WriteSetupBool("deletereadonly", c.option);
        const std::string name = TrashName(c.name);
        // path is the platform-style spelling of the file that the repair receives. native is the
        // same file as std::filesystem sees it.
        const std::string path = machine_.Folder() + "\\" + name;
        WriteBytes(path, "data");
        const fs::path native = fs::path(machine_.NativeFolder()) / name;
        // Removing every write bit makes the file read-only.
        if (c.readOnly)
            fs::permissions(
                native, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
        const ProblemRef problem = AddFileProblem(path);
        ASSERT_TRUE(RepairProblem(problem->uid(), true));
        EXPECT_EQ(FileExists(path), !c.trashed) << c.name;
        EXPECT_EQ(Contains(RepairLogRows(), "deleted;file;" + path), c.trashed) << c.name;
        EXPECT_EQ(FailedRuns(problem->uid()), c.trashed ? 0 : 1) << c.name;
        // Write permission is given back to a file that stayed, so the fixture can remove it
        // later.
        if (FileExists(path))
            fs::permissions(native, fs::perms::owner_write, fs::perm_options::add);
    }
    // A folder cannot be opened exclusively: from Vista on it stays.
    const std::string folder = machine_.Folder() + "\\folder";
    // The problem points at a folder, not a file.
    ASSERT_EQ(platform::CreateFolder(folder), platform::kSuccess);
    const ProblemRef problem = AddFileProblem(folder);
    ASSERT_TRUE(RepairProblem(problem->uid(), true));
    EXPECT_TRUE(FileExists(folder));
    EXPECT_TRUE(Contains(AppLogTexts(),
                         "Cannot delete this file (unable to open it for deletion): " + folder));
}

// The file is made read-only and deletereadonly is not set here, so every run fails to delete it.
// The ignore list has no lines after runs 1 and 2, one after run 3, and two after run 4.
TEST_F(RepairTest, AProblemThatFailsThreeRunsGoesOntoTheIgnoreList) {
    namespace fs = std::filesystem;
    const std::string path = machine_.Folder() + "\\stuck.txt";
    WriteBytes(path, "data");
    fs::permissions(fs::path(machine_.NativeFolder()) / "stuck.txt",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    std::string uid;
    for (int run = 1; run <= 4; ++run) {
        // The problem is collected again for each run. FailedRuns(uid) equalling run shows that
        // the uid is the same every time and that the failures add up.
        uid = AddFileProblem(path)->uid();
        // runRepair ends Idle, so each run starts again from Repairing.
        Globals().ProgramState = ProgramStateCode::Repairing;
        runRepair(view_);
        EXPECT_EQ(FailedRuns(uid), run);
        EXPECT_EQ(Lines(InProgram("ignorelist.ini")).size(),
                  static_cast<size_t>(std::max(0, run - 2)));
    }
    // The ignore list entry is the problem's uid.
    EXPECT_EQ(Lines(InProgram("ignorelist.ini")).front(), uid);
    EXPECT_TRUE(Contains(AppLogTexts(), "Selflearning: problem added to IgnoreList: " + uid));
    // Write permission is given back so the fixture can remove the file.
    fs::permissions(fs::path(machine_.NativeFolder()) / "stuck.txt", fs::perms::owner_write,
                    fs::perm_options::add);
}

// Four problems whose entries no longer match what the scan recorded. Each shows how the run backs
// up or leaves the registry as it is now.
TEST_F(RepairTest, EntriesThatChangedSinceTheScanAreBackedUpAsTheyAreOrLeft) {
    // Deleted by another program: nothing to back up, nothing deleted, not repaired.
    const ProblemRef gone = AddRegistryProblem(99, kHkeyCurrentUser, KeyOf("Gone"), "v");
    // A value whose type changed: what is there now is backed up and snapshotted.
    Plant(kHkeyCurrentUser, "Changed", "v", platform::kRegDword, Bytes("\1\0\0\0"));
    const ProblemRef changed = AddRegistryProblem(99, kHkeyCurrentUser, KeyOf("Changed"), "v");
    // The problem records REG_SZ while the key holds a DWORD. It is still repaired, and the
    // restore below brings back the DWORD.
    changed->pCureValueType = platform::kRegSz;
    // Keys that gained a subkey: the non-recursive deletion fails, the recursive one takes it.
    Plant(kHkeyCurrentUser, "Grown\\New", "n", platform::kRegSz, "1");
    Plant(kHkeyCurrentUser, "GrownToo\\New", "n", platform::kRegSz, "1");
    // Type 40 does not recurse, so the new subkey blocks the deletion. Type 17 on GrownToo deletes
    // the key with its new subkey.
    const ProblemRef grown = AddRegistryProblem(40, kHkeyCurrentUser, KeyOf("Grown"), "");
    const ProblemRef grownToo = AddRegistryProblem(17, kHkeyCurrentUser, KeyOf("GrownToo"), "");
    // Taken after the planting, so the restore must reproduce the DWORD and both grown keys
    // exactly.
    const std::string before = Snapshot(kHkeyCurrentUser, "");

    runRepair(view_);

    // Nothing existed, so the problem counts as one failed run.
    EXPECT_EQ(FailedRuns(gone->uid()), 1);
    EXPECT_EQ(FailedRuns(changed->uid()), 0);
    EXPECT_EQ(FailedRuns(grown->uid()), 1);
    EXPECT_EQ(FailedRuns(grownToo->uid()), 0);
    EXPECT_TRUE(RegistryKeyExists(kHkeyCurrentUser, KeyOf("Grown\\New")));
    EXPECT_FALSE(RegistryKeyExists(kHkeyCurrentUser, KeyOf("GrownToo")));
    for (const std::string& row : RepairLogRows())
        EXPECT_EQ(row.find("Gone"), std::string::npos) << row;
    Roollback().Reload();
    ASSERT_TRUE(Roollback().RestoreSet("1"));
    // The one rollback set gives the whole scratch tree back as it was before the run.
    EXPECT_EQ(Snapshot(kHkeyCurrentUser, ""), before);
}

TEST_F(RepairTest, ARestoredValueKeepsTheSpellingOfItsName) {
    // The scan may name a value in another case than the key stores it.
    Plant(kHkeyCurrentUser, "Spelling", "Path", platform::kRegSz, Bytes("C:\\gone\0"));
    const std::string before = Snapshot(kHkeyCurrentUser, "Spelling");
    // The problem names the value "path", while the key stores it as "Path".
    AddRegistryProblem(3, kHkeyCurrentUser, KeyOf("Spelling"), "path");
    runRepair(view_);
    // The value is gone after the run, although it was named in another case.
    EXPECT_EQ(ReadRegistryString(kHkeyCurrentUser, KeyOf("Spelling"), "Path"), "");
    Roollback().Reload();
    ASSERT_TRUE(Roollback().RestoreSet("1"));
    // The snapshot compares names as stored, so the restore must write "Path" and not the
    // problem's "path".
    EXPECT_EQ(Snapshot(kHkeyCurrentUser, "Spelling"), before);
}

// Two halves: first no backup can be written, then no rollback set can be opened. In both, the key
// must stay.
TEST_F(RepairTest, NothingIsDeletedWithoutItsBackupOrItsSnapshot) {
    Plant(kHkeyCurrentUser, "Kept", "v", platform::kRegSz, "1");
    // The backup folder cannot be made: a file stands where it belongs.
    WriteBytes(InProgram("backup"), "not a folder");
    const ProblemRef noBackup = AddRegistryProblem(17, kHkeyCurrentUser, KeyOf("Kept"), "");
    runRepair(view_);
    // Without its backup file, the key is not deleted and the problem counts one failed run.
    EXPECT_TRUE(RegistryKeyExists(kHkeyCurrentUser, KeyOf("Kept")));
    EXPECT_EQ(FailedRuns(noBackup->uid()), 1);
    // No repair log row is written when nothing was deleted.
    EXPECT_TRUE(RepairLogRows().empty());

    // Without a rollback set the run repairs nothing.
    ASSERT_EQ(platform::DeleteOneFile(InProgram("backup")), platform::kSuccess);
    // The rollback.ini left by the first run is removed and a folder takes its name, so no set
    // file can be written.
    ASSERT_EQ(platform::DeleteOneFile(PersistentFile("rollback.ini")), platform::kSuccess);
    ASSERT_EQ(platform::CreateFolder(PersistentFile("rollback.ini")), platform::kSuccess);
    Roollback().Reload();
    // The first run left the state Idle, so it is set back to Repairing for the second run.
    Globals().ProgramState = ProgramStateCode::Repairing;
    AddRegistryProblem(17, kHkeyCurrentUser, KeyOf("Kept"), "");
    runRepair(view_);
    EXPECT_TRUE(RegistryKeyExists(kHkeyCurrentUser, KeyOf("Kept")));
}

/// A repair whose process ends right after its n-th registry write.
class RepairKillTest : public RepairTest, public ::testing::WithParamInterface<int> {
protected:
    // Moves the program and data folders to a fixed place beside the machine folder and clears a
    // fixed key, so every process of the test starts from the same state.
    void SetUp() override {
        RepairTest::SetUp();
        // The Windows build runs the dying repair in a new process that repeats the test up to
        // that point, so its folders and keys are the same in every process of the test.
        namespace fs = std::filesystem;
        // A fixed key name, not a per-test one, so every process of the test uses the same key.
        keyPath_ = "Software\\LumavexRepairKill";
        // Clears the key in both views, removing whatever an earlier process left behind.
        for (uint32_t view : {platform::kKeyWow64_64Key, platform::kKeyWow64_32Key})
            DeleteKeyTree(kHkeyCurrentUser, keyPath_, view);
        // Native path of the same folder that base_ names in platform spelling below.
        const fs::path native = fs::path(machine_.NativeFolder()).parent_path() / "repair-kill";
        std::error_code error;
        // The error_code overload does not throw, so a folder that is not there yet is no failure.
        fs::remove_all(native, error);
        base_ = machine_.Folder().substr(0, machine_.Folder().rfind('\\')) + "\\repair-kill";
        program_ = base_ + "\\Lumavex";
        for (const std::string& folder : {base_, program_, base_ + "\\Data"})
            ASSERT_EQ(platform::CreateFolder(folder), platform::kSuccess) << folder;
        // Program and data folders are moved under repair-kill, so the rollback file and the
        // backups are written there.
        Folders().program = program_;
        Folders().programData = base_ + "\\Data";
        const std::string persistent = PersistentFolder();
        // PersistentFolder ends with a separator, which is cut off before the folder is made.
        ASSERT_EQ(platform::CreateFolder(persistent.substr(0, persistent.size() - 1)),
                  platform::kSuccess);
        // The store is reloaded after the folders moved.
        Roollback().Reload();
    }
    // Removes the repair-kill tree after the base fixture's teardown. Errors go to the error_code
    // and are not thrown.
    void TearDown() override {
        RepairTest::TearDown();
        std::error_code error;
        std::filesystem::remove_all(
            std::filesystem::path(machine_.NativeFolder()).parent_path() / "repair-kill", error);
    }
    // Platform spelling of the repair-kill folder, made in SetUp.
    std::string base_;
};

// The repair is ended abruptly after its n-th registry write. Every key that changed must then be
// in a backup file, and the one rollback set must restore the whole tree.
TEST_P(RepairKillTest, EverythingDeletedBeforeTheEndHasItsBackupAndSnapshot) {
    Plant(kHkeyCurrentUser, "Tree\\a\\b", "x", platform::kRegSz, Bytes("deep\0"));
    Plant(kHkeyCurrentUser, "Tree", "", platform::kRegSz, Bytes("top\0"));
    for (const std::string name : {"v1", "v2", "v3"})
        PlantRaw(kHkeyCurrentUser, "Values", name, platform::kRegBinary, std::string(1025, 'v'));
    PlantKey(kHkeyCurrentUser, "Empty");
    // The whole tree and then each key are snapshotted before any problem is added.
    const std::string before = Snapshot(kHkeyCurrentUser, "");
    const std::vector<std::string> keys = {"Tree", "Values", "Empty"};
    std::vector<std::string> keysBefore;
    for (const std::string& key : keys)
        keysBefore.push_back(Snapshot(kHkeyCurrentUser, key));
    AddRegistryProblem(17, kHkeyCurrentUser, KeyOf("Tree"), "");
    for (const std::string name : {"v1", "v2", "v3"})
        AddRegistryProblem(99, kHkeyCurrentUser, KeyOf("Values"), name);
    AddRegistryProblem(40, kHkeyCurrentUser, KeyOf("Empty"), "");

    const int64_t lastWrite = GetParam();
    // EXPECT_EXIT runs the block in a child process. The hook receives the count of registry
    // writes so far and exits with code 3 at the chosen one. std::_Exit runs no destructors or
    // atexit handlers, so nothing is flushed or finished on the way out. A run that never reached
    // that write would exit with 0 and fail the expectation.
    EXPECT_EXIT(
        {
            RepairWriteHook() = [lastWrite](int64_t writes) {
                if (writes == lastWrite)
                    std::_Exit(3);
            };
            runRepair(view_);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), "");

    // Every key that is gone or changed is in a backup file.
    std::string backups;
    // All backup files are joined into one buffer, so a header is found whichever file holds it.
    for (const std::string& file : BackupFiles())
        backups += ReadBytes(file);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (Snapshot(kHkeyCurrentUser, keys[i]) != keysBefore[i]) {
            std::string header;
            // The header is widened by putting a zero byte after each character. This matches
            // backups written as UTF-16LE, and it holds for ASCII key names only.
            for (const char c : "[HKEY_CURRENT_USER\\" + KeyOf(keys[i]) + "]") {
                header.push_back(c);
                header.push_back('\0');
            }
            EXPECT_NE(backups.find(header), std::string::npos) << keys[i];
        }
    }
    // At least one write happened before the exit, so the tree must differ from before.
    EXPECT_NE(Snapshot(kHkeyCurrentUser, ""), before);
    Roollback().Reload();
    // The killed run left exactly one set, and its number is 1.
    ASSERT_EQ(Roollback().Sets().size(), 1u);
    ASSERT_TRUE(Roollback().RestoreSet("1"));
    EXPECT_EQ(Snapshot(kHkeyCurrentUser, ""), before);
}

// The repair makes seven registry writes: three keys of the tree, three values, one key.
INSTANTIATE_TEST_SUITE_P(AfterWrite, RepairKillTest, ::testing::Values(1, 2, 4, 6, 7));

} // namespace
} // namespace lmx::testing
