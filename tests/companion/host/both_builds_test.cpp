// Both builds render the same page from the same settings: one Wine prefix made by wineboot,
// planted once, is the machine of the host build's bandprobe and then of the Windows build's
// bandprobe.exe under Wine; the two pages are compared byte for byte, but for the network view,
// which lists each system's own processes.
#include "tests/companion/companion_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

namespace lmx::companion::testing {
namespace {

namespace fs = std::filesystem;

/// The page without its network view.
std::string WithoutNetwork(std::string page) {
    const size_t start = page.find("<section id=\"network\">");
    const size_t end = page.find("</section>", start);
    if (start != std::string::npos && end != std::string::npos)
        page.erase(start, end + 10 - start);
    return page;
}

class BothBuilds : public CompanionTest {
protected:
    void TearDown() override {
        if (!prefix_.empty()) {
            // Wine's server of this prefix, started by this test, ends with it.
            (void)std::system(
                ("WINEPREFIX='" + prefix_.string() + "' wineserver -k 2>/dev/null").c_str());
            std::error_code error;
            fs::remove_all(prefix_, error);
        }
        setenv("WINEPREFIX", machine_.PrefixDir().c_str(), 1);
        CompanionTest::TearDown();
    }

    /// Starts a program of the prefix in the background, as lmx4 starts it.
    void Start(const std::string& command) {
        const std::string line = "WINEPREFIX='" + prefix_.string() +
                                 "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' " + command +
                                 " >/dev/null 2>&1 &";
        ASSERT_EQ(std::system(line.c_str()), 0);
    }

    /// The rendered page, once it is there; the program is then told to close.
    std::string PageOfRun(int seconds) {
        const std::string page = ToolsFile("index.htm");
        const auto start = std::chrono::steady_clock::now();
        std::string html = "<missing>";
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
            html = ReadBytes(page);
            if (html.find("</html>") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        WriteBytes(ToolsFile("command"), "close\r\n");
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds) &&
               ReadBytes(ToolsFile("bandprobe.log")).find("bandprobe ends") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)platform::DeleteOneFile(ToolsFile("bandprobe.log"));
        (void)platform::DeleteOneFile(page);
        return html;
    }

    fs::path prefix_;
};

TEST_F(BothBuilds, RenderTheSamePageFromTheSameSettings) {
    const fs::path windowsExe = LMX_WINDOWS_BANDPROBE_EXE;
    if (!fs::exists(windowsExe))
        GTEST_SKIP() << "the Windows build's bandprobe.exe is missing: build the windows preset";

    std::random_device random;
    prefix_ =
        fs::temp_directory_path() / ("lmx-both-builds-" + std::to_string(random() % 100000000));
    const char* source = std::getenv("LMX_SOURCE_DIR");
    const std::string make =
        std::string(source != nullptr ? source : ".") + "/scripts/make-wineprefix";
    ASSERT_EQ(std::system(("'" + make + "' '" + prefix_.string() + "'").c_str()), 0) << make;
    // From here on the test's machine is that prefix.
    setenv("WINEPREFIX", prefix_.c_str(), 1);
    Folders() = ProgramFolders{};
    program_ = "C:\\Lumavex";
    Folders().program = program_;
    std::string programData;
    ASSERT_EQ(platform::GetShellFolder(platform::kCsidlCommonAppData, programData),
              platform::kSuccess);
    Folders().programData = programData;
    for (const std::string& folder :
         {program_, program_ + "\\languages", programData, ToolsFolder(), PersistentFolder()})
        (void)platform::CreateFolder(folder);
    ASSERT_EQ(platform::CopyOneFile(SourceFile("data\\languages\\lmx4.en_US.txt"),
                                    program_ + "\\languages\\lmx4.en_US.txt", false),
              platform::kSuccess);
    WriteSetup("user_language", "en_US");
    PlantMachine();
    WriteSetup("junk_autorun", "0"); // the temporary folders differ between the two systems

    const fs::path folder = prefix_ / "drive_c" / "Lumavex";
    fs::copy_file(LMX_BANDPROBE_EXE, folder / "bandprobe");
    fs::copy_file(windowsExe, folder / "bandprobe.exe");

    Start("'" + (folder / "bandprobe").string() + "'");
    const std::string hostPage = PageOfRun(60);
    Start("wine '" + (folder / "bandprobe.exe").string() + "'");
    const std::string windowsPage = PageOfRun(240);

    ASSERT_NE(hostPage.find("</html>"), std::string::npos) << hostPage;
    ASSERT_NE(windowsPage.find("</html>"), std::string::npos) << windowsPage;
    EXPECT_NE(hostPage.find("Software\\&lt;script&gt;"), std::string::npos);
    EXPECT_EQ(WithoutNetwork(windowsPage), WithoutNetwork(hostPage));
}

} // namespace
} // namespace lmx::companion::testing
