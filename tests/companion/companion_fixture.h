// A fresh machine for each companion test: a program folder and a ProgramData folder of its
// own (so the tools folder and the persistent folder are the test's), and small helpers to
// plant settings files and read what the companion wrote.
#pragma once

#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/settings.h"
#include "platform/files.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace lmx::companion::testing {

class CompanionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Folders() = ProgramFolders{};
        Globals() = ProgramGlobals{};
        program_ = machine_.Folder() + "\\Lumavex";
        programData_ = machine_.Folder() + "\\ProgramData";
        for (const std::string& folder : {program_, programData_})
            ASSERT_EQ(platform::CreateFolder(folder), platform::kSuccess) << folder;
        Folders().program = program_;
        Folders().programData = programData_;
        for (const std::string& folder : {ToolsFolder(), PersistentFolder()})
            ASSERT_EQ(platform::CreateFolder(folder), platform::kSuccess) << folder;
        // The English texts, so pages read as the user reads them.
        ASSERT_EQ(platform::CreateFolder(program_ + "\\languages"), platform::kSuccess);
        ASSERT_EQ(platform::CopyOneFile(SourceFile("data\\languages\\lmx4.en_US.txt"),
                                        program_ + "\\languages\\lmx4.en_US.txt", false),
                  platform::kSuccess);
        WriteSetup("user_language", "en_US");
    }

    void TearDown() override {
        Folders() = ProgramFolders{};
        Globals() = ProgramGlobals{};
    }

    /// A file of the source tree, as a Windows path of this build.
    static std::string SourceFile(const std::string& relative) {
        const char* source = std::getenv("LMX_SOURCE_DIR");
        std::string root = source != nullptr ? source : ".";
#ifdef _WIN32
        if (!root.empty() && root[0] == '/')
            root = "Z:" + root;
#endif
        return root + "\\" + relative;
    }

    /// The Unix or Windows path std::filesystem uses for a Windows path of the machine.
    std::filesystem::path Native(const std::string& windowsPath) const {
        const std::string& folder = machine_.Folder();
        std::string rest = windowsPath.substr(folder.size());
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        return std::filesystem::path(machine_.NativeFolder() + rest);
    }

    static void WriteBytes(const std::string& path, const std::string& bytes) {
        platform::File file;
        ASSERT_EQ(platform::CreateForWriting(path, file), platform::kSuccess) << path;
        ASSERT_EQ(file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())),
                  platform::kSuccess);
    }

    static std::string ReadBytes(const std::string& path) {
        platform::File file;
        if (platform::OpenForReading(path, file) != platform::kSuccess)
            return "<missing>";
        std::string bytes;
        char buffer[65536];
        uint32_t got = 0;
        while (file.Read(buffer, sizeof buffer, got) == platform::kSuccess && got > 0)
            bytes.append(buffer, got);
        return bytes;
    }

    /// A machine that has scanned, repaired and been optimized: scan counters, schedules,
    /// options, status keys, and a rollback file (UTF-8 with byte-order mark) of three sets
    /// whose key names are hostile or lie outside any code page.
    void PlantMachine() {
        WriteSetup("last_scan_date", "<script>alert('date')</script>, 14:05:09");
        WriteSetup("totalrepair_since", "1/2/2024 & later");
        WriteSetup("scheduler_search", "14:00");
        WriteSetup("scheduler_optimize", "\"Tuesday\" & <u>16:00</u>");
        WriteSetup("turbo_network", "1");
        WriteSetup("junk_autorun", "1");
        WriteSetup("program_full_version", "4.0.325");
        const std::string data = PersistentDataFile();
        WriteSetup("last_scan_errors_unrepaired", "2", data);
        WriteSetup("totalrepair_count", "340", data);
        WriteSetup("block_spy_ips", "1", data);
        WriteBytes(program_ + "\\app.log",
                   "1/2/2024 9:00:00 AM: Scan finished (found problems, time in msec);12;5230\r\n");
        WriteBytes(PersistentFile("rollback.ini"), std::string("\xEF\xBB\xBF") + kPlantedRollback);
    }

    /// Three sets: 1 restored; 2 with a hostile key name; 3, the newest, outside the code page.
    static constexpr const char* kPlantedRollback =
        "[sets]\r\n"
        "id_1=yes\r\ndate_1=01.01.2016 09:00\r\ncount_1=1\r\nrestored_1=1\r\n"
        "id_2=yes\r\ndate_2=07.03.2016 14:05\r\ncount_2=2\r\nrestored_2=0\r\n"
        "id_3=yes\r\ndate_3=not a date\r\ncount_3=-5\r\nrestored_3=0\r\n"
        "[item_1_1]\r\ntype=1\r\npRegRootKey=HKCU\r\npRegKeyName=Software\\Old\r\n"
        "pRegValueName=\r\npRegValueType=0\r\npRegValue=\r\n"
        "[item_2_1]\r\ntype=1\r\npRegRootKey=HKLM\r\n"
        "pRegKeyName=Software\\<script>alert(\"x\")</script> & Co\r\n"
        "pRegValueName=<img src=x onerror=alert(1)>\r\npRegValueType=0\r\npRegValue=\r\n"
        "[item_2_2]\r\ntype=1\r\npRegRootKey=HKLM\r\npRegKeyName=Software\\B\r\n"
        "pRegValueName=\r\npRegValueType=0\r\npRegValue=\r\n"
        "[item_3_1]\r\ntype=1\r\npRegRootKey=HKCU\r\n"
        "pRegKeyName=Software\\\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD \xE6\x97\xA5\xE6\x9C\xAC\r\n"
        "pRegValueName=\r\npRegValueType=0\r\npRegValue=\r\n";

    platform::ScratchMachine machine_;
    std::string program_;
    std::string programData_;
};

} // namespace lmx::companion::testing
