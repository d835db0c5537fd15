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

    platform::ScratchMachine machine_;
    std::string program_;
    std::string programData_;
};

} // namespace lmx::companion::testing
