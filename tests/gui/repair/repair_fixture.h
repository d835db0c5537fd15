// A machine for the repair tests: the scan fixture's program folder and registry keys of the
// test's own, a rollback store on the test's persistent folder, the Trash of the host build in
// the test's folder, problems made to measure and a window that records what it is told.
#pragma once

#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/settings.h"
#include "gui/repair/reg_backup.h"
#include "gui/repair/repair.h"
#include "gui/repair/rollback.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/scan_view.h"
#include "tests/gui/scan/scan_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lmx::testing {

/// The window as the repair run sees it; ProcessPendingEvents can stop the run.
class RepairRecordingView : public ScanRunView {
public:
    void ProcessPendingEvents() override {
        ++eventRounds;
        if (onEvents)
            onEvents();
    }
    void SetSearchProgressLabel(const std::string& text) override { labels.push_back(text); }
    void SetPhaseLabel(const std::string&) override {}
    void SetWindowLabels(bool) override {
        states.push_back(static_cast<int>(Globals().ProgramState));
    }
    void UpdateProgressScanLabel() override {}
    void SetCurrentProgressText(const std::string&) override {}
    void SetProblemsFound(int32_t) override {}
    void SetProgressMax(double maximum) override { progressMax = maximum; }
    void SetProgressValue(int32_t value) override { progressValue = value; }
    void RefreshList() override { ++refreshes; }
    void ShowPictureBox(std::string_view) override {}
    bool Visible() const override { return true; }
    void Focus() override {}
    bool UserActivityDetected() override { return false; }
    void ShowNotification(const std::string&, bool) override {}
    void ShutdownWindows(bool) override {}

    std::function<void()> onEvents;
    int eventRounds = 0;
    std::vector<std::string> labels;
    std::vector<int> states;
    double progressMax = -1;
    int32_t progressValue = -1;
    int refreshes = 0;
};

class RepairTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
#ifndef _WIN32
        setenv("XDG_DATA_HOME", (machine_.NativeFolder() + "/data").c_str(), 1);
#endif
        const std::string persistent = PersistentFolder();
        ASSERT_EQ(platform::CreateFolder(persistent.substr(0, persistent.size() - 1)),
                  platform::kSuccess);
        Roollback().Reload();
        RepairWriteHook() = nullptr;
        Globals().ProgramState = ProgramStateCode::Repairing;
    }
    void TearDown() override {
        RepairWriteHook() = nullptr;
#ifndef _WIN32
        unsetenv("XDG_DATA_HOME");
#else
        // Wine's bin is the Trash of the Unix user (its home named as \??\Z:\home\user).
        const char* home = std::getenv("WINEHOMEDIR");
        if (home != nullptr && std::string(home).rfind("\\??\\", 0) == 0) {
            const std::string trash = std::string(home).substr(4) + "\\.local\\share\\Trash";
            for (const std::string& name : trashNames_) {
                std::error_code error; // a read-only file keeps its attribute in the bin
                std::filesystem::permissions(trash + "\\files\\" + name,
                                             std::filesystem::perms::owner_write,
                                             std::filesystem::perm_options::add, error);
                (void)platform::DeleteOneFile(trash + "\\files\\" + name);
                (void)platform::DeleteOneFile(trash + "\\info\\" + name + ".trashinfo");
            }
        }
#endif
        ScanTest::TearDown();
    }

    /// Adds a registry problem found by test number internalType.
    ProblemRef AddRegistryProblem(int32_t internalType, uint32_t root, const std::string& key,
                                  const std::string& value,
                                  RegistryView view = RegistryView::k64Bit) {
        auto problem = std::make_shared<Problem>();
        problem->pInternalType = internalType;
        problem->pCureKeyRoot = root;
        problem->pCureKeyName = key;
        problem->pCureKeyValueName = value;
        problem->pCureKeyView = view;
        problem->SetPType(kProblemRegistry);
        problem->SetPName(key + "\\" + value);
        problem->SetPKey(std::to_string(internalType) + ":" + std::to_string(++made_));
        ProblemCollection().Add(problem);
        return problem;
    }
    ProblemRef AddFileProblem(const std::string& path, int32_t type = kProblemFile) {
        auto problem = std::make_shared<Problem>();
        problem->pInternalType = 60;
        problem->pCureFilename = path;
        problem->SetPType(type);
        problem->SetPName(path);
        ProblemCollection().Add(problem);
        return problem;
    }

    /// App-log texts without their time stamps.
    std::vector<std::string> AppLogTexts() const {
        std::vector<std::string> texts;
        for (const std::string& line : Lines(InProgram("app.log"))) {
            const size_t at = line.find(": ");
            texts.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return texts;
    }
    /// Repair-log rows as "action;kind;object".
    std::vector<std::string> RepairLogRows() const {
        std::vector<std::string> rows;
        for (const std::string& line : Lines(PersistentFile("repair-log.csv"))) {
            const size_t at = line.find(";lmx4;");
            if (at != std::string::npos)
                rows.push_back(line.substr(at + 6));
        }
        return rows;
    }
    /// The key with everything below it as the backup would hold it; "<missing>" when gone.
    std::string Snapshot(uint32_t root, const std::string& subPath,
                         RegistryView view = RegistryView::k64Bit) const {
        std::string text;
        if (RegExportText(root, KeyOf(subPath), view, text) != platform::kSuccess)
            return "<missing>";
        return text;
    }
    /// The self-learning count of a problem.
    int32_t FailedRuns(const std::string& uid) const {
        return ReadSetupInt(uid, 0, InProgram("selflearning.ini"));
    }
    /// The backup files written so far.
    std::vector<std::string> BackupFiles() const {
        std::vector<std::string> names;
        platform::FileFinder finder;
        platform::FindData entry;
        for (platform::Win32Error result = finder.First(program_ + "\\backup\\*.reg", entry);
             result == platform::kSuccess; result = finder.Next(entry))
            names.push_back(program_ + "\\backup\\" + entry.name);
        return names;
    }

    /// A file name no earlier run has left in the bin; the test's bin entries go at the end.
    std::string TrashName(const std::string& stem) {
        trashNames_.push_back(keyPath_.substr(keyPath_.rfind('\\') + 1) + "-" + stem);
        return trashNames_.back();
    }

    RepairRecordingView view_;
    int made_ = 0;
    std::vector<std::string> trashNames_;
};

} // namespace lmx::testing
