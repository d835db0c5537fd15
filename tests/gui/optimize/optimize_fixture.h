// A machine for the optimizer tests: the scan fixture's program folder and registry, the
// English texts, a copy of zendrel under a name of the test's own (so zendrel runs of other
// programs on this computer never count as ours), and the hivelist and zendrel keys removed
// afterwards, also under Wine, where the tests share the build's registry.
#pragma once

#include "gui/core/globals.h"
#include "gui/core/settings.h"
#include "gui/optimize/defrag_support.h"
#include "gui/optimize/optimization.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tests/gui/scan/scan_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace lmx::testing {

/// A Windows path of a file of the build (the host's root is drive Z:).
inline std::string BuildFile(const std::string& path) {
#ifdef _WIN32
    return path.size() > 1 && path[1] == ':' ? path : "Z:" + path;
#else
    return "Z:" + path;
#endif
}

/// The main window as the optimizer sees it, recording what it is asked to do. `onSecond`
/// runs at every label update (the flow updates the labels once per second).
class RecordingOptimizeView : public ScanRunView {
public:
    void ProcessPendingEvents() override {
        ++pendingEvents;
        if (onEvents)
            onEvents();
    }
    void SetSearchProgressLabel(const std::string& text) override {
        calls.push_back("search: " + text);
    }
    void SetPhaseLabel(const std::string& text) override { calls.push_back("phase: " + text); }
    void SetWindowLabels(bool) override {
        calls.push_back("labels in state " +
                        std::to_string(static_cast<int>(Globals().ProgramState)));
        if (onSecond)
            onSecond();
    }
    void UpdateProgressScanLabel() override {}
    void SetCurrentProgressText(const std::string&) override {}
    void SetProblemsFound(int32_t) override {}
    void SetProgressMax(double maximum) override {
        calls.push_back("max " + std::to_string(static_cast<int>(maximum)));
    }
    void SetProgressValue(int32_t value) override {
        calls.push_back("value " + std::to_string(value));
    }
    void RefreshList() override {}
    void ShowPictureBox(std::string_view name) override {
        calls.push_back("show " + std::string(name));
    }
    bool Visible() const override { return visible; }
    void Focus() override { calls.push_back("focus"); }
    bool UserActivityDetected() override { return false; }
    void ShowNotification(const std::string& text, bool finishSound) override {
        calls.push_back(std::string("notify") + (finishSound ? " with sound: " : ": ") + text);
    }
    void ShutdownWindows(bool) override {}

    bool Has(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    int CountPrefix(const std::string& prefix) const {
        return static_cast<int>(std::count_if(
            calls.begin(), calls.end(), [&](const auto& c) { return c.starts_with(prefix); }));
    }

    bool visible = true;
    int pendingEvents = 0;
    std::function<void()> onEvents;
    std::function<void()> onSecond;
    std::vector<std::string> calls;
};

class OptimizeTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        ClearKeys();
        // The English texts, so final messages can be told apart.
        const char* source = std::getenv("LMX_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(platform::CreateFolder(InProgram("languages")), platform::kSuccess);
        ASSERT_EQ(
            platform::CopyOneFile(BuildFile(std::string(source) + "/data/languages/lmx4.en_US.txt"),
                                  InProgram("languages\\lmx4.en_US.txt"), false),
            platform::kSuccess);
        Globals().userLanguage = "en_US";
        Globals().installerLanguage = "en_US";
        Globals().notifyOnStart = true;
        // zendrel under a name of this test process.
        const std::string base = "zdt" + std::to_string(platform::CurrentProcessId());
        const bool exe = DefaultDefragmenterFile().ends_with(".exe");
        support_.programFile = base + (exe ? ".exe" : "");
        support_.processName = base + ".exe";
        // zendrel works in lmx4's current folder, which is the program folder.
        ASSERT_EQ(platform::GetCurrentFolder(previousFolder_), platform::kSuccess);
        ASSERT_EQ(platform::SetCurrentFolder(program_), platform::kSuccess);
    }
    void TearDown() override {
        (void)platform::SetCurrentFolder(previousFolder_);
        ClearKeys();
        ScanTest::TearDown();
    }

    static void ClearKeys() {
        DeleteKeyTree(platform::kHkeyLocalMachine, std::string(kHivelistKey),
                      platform::kKeyWow64_64Key);
        DeleteKeyTree(platform::kHkeyCurrentUser, std::string(kZendrelKey), 0);
    }

    /// Puts zendrel into the program folder under the test's name.
    void InstallZendrel() {
#ifdef LMX_ZENDREL_EXE
        ASSERT_EQ(platform::CopyOneFile(BuildFile(LMX_ZENDREL_EXE), InProgram(support_.programFile),
                                        false),
                  platform::kSuccess);
#else
        GTEST_SKIP() << "this build has no zendrel";
#endif
    }

    /// Writes one hivelist value (its data a REG_SZ with its terminating NUL).
    static void PlantHive(const std::string& name, const std::string& text) {
        platform::RegKey key;
        ASSERT_EQ(platform::RegCreateKey(platform::kHkeyLocalMachine, kHivelistKey,
                                         platform::kKeyAllAccess | platform::kKeyWow64_64Key, key),
                  platform::kSuccess);
        const std::string data = text + std::string(1, '\0');
        ASSERT_EQ(platform::RegSetValue(key, name, platform::kRegSz,
                                        reinterpret_cast<const uint8_t*>(data.data()),
                                        static_cast<uint32_t>(data.size())),
                  platform::kSuccess);
    }

    /// A drive path as the hivelist names it: the drive's device followed by the rest.
    static std::string DevicePathOf(const std::string& path) {
        return classDefragmentationSupport::QueryDriveDevice(path.substr(0, 2)) + path.substr(2);
    }

    /// The lines of "defrag.txt".
    std::vector<std::string> ListedFiles() const {
        return Lines(InProgram("defrag.txt"));
    }

    /// Whether a run log line equals the text.
    bool Logged(const std::string& text) const {
        const std::vector<std::string> texts = RunLogTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    classDefragmentationSupport support_;
    RecordingOptimizeView view_;
    std::string previousFolder_;
};

} // namespace lmx::testing
