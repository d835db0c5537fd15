// A fresh machine for each core-services test: a program folder and a ProgramData folder of
// its own, the process-wide values and the run log's state reset.
#pragma once

#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "platform/files.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lmx::testing {

/// The bytes of a literal, embedded NULs included.
template <size_t N> std::string Bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        Folders() = ProgramFolders{};
        Globals() = ProgramGlobals{};
        ResetRunLogState();
        program_ = machine_.Folder() + "\\Lumavex";
        // The all-users application-data folder of older Windows versions, so that "one level
        // up" lands in a folder of the test.
        allUsers_ = machine_.Folder() + "\\All Users";
        programData_ = allUsers_ + "\\Application Data";
        for (const std::string& folder : {program_, allUsers_, programData_})
            ASSERT_EQ(platform::CreateFolder(folder), platform::kSuccess) << folder;
        Folders().program = program_;
        Folders().programData = programData_;
    }

    void TearDown() override {
        Folders() = ProgramFolders{};
        Globals() = ProgramGlobals{};
        ResetRunLogState();
    }

    std::string InProgram(const std::string& name) const { return program_ + "\\" + name; }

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
        char buffer[4096];
        uint32_t got = 0;
        while (file.Read(buffer, sizeof buffer, got) == platform::kSuccess && got > 0)
            bytes.append(buffer, got);
        return bytes;
    }

    /// The lines of a log without their CR LF ends.
    static std::vector<std::string> Lines(const std::string& path) {
        std::vector<std::string> lines;
        const std::string bytes = ReadBytes(path);
        if (bytes == "<missing>")
            return lines;
        size_t start = 0;
        while (start < bytes.size()) {
            const size_t end = bytes.find("\r\n", start);
            if (end == std::string::npos) {
                lines.push_back(bytes.substr(start));
                break;
            }
            lines.push_back(bytes.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    /// The run-log lines without their time stamps (the text after the first ": ").
    std::vector<std::string> RunLogTexts() const {
        std::vector<std::string> texts;
        for (const std::string& line : Lines(InProgram("run.log"))) {
            const size_t colon = line.find(": ");
            texts.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
        }
        return texts;
    }

    platform::ScratchMachine machine_;
    std::string program_;
    std::string allUsers_;
    std::string programData_;
};

} // namespace lmx::testing
