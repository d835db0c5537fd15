// zendrel's log file and the "/t" write test.
#include "defrag/log.h"

#include "platform/files.h"

#include <string>

namespace zendrel {
namespace {

constexpr uint32_t kDirectoryBufferChars = 1024;
constexpr std::string_view kTestMessage = "TEST MESSAGE";

std::string LogPath() {
    return FileInCurrentDirectory("defrag.log");
}

/// Creates one test file and writes the test message into it, logging each step.
void WriteTestFile(std::string_view label, const std::string& path) {
    WriteLogLine(label);
    WriteLogLine(path);
    platform::File file;
    if (platform::CreateForWriting(path, file) == platform::kSuccess) {
        WriteLogLine("Opened");
        // The test only shows whether the file could be created; a failed write shows in
        // the file's content, not in the log.
        (void)file.Write(kTestMessage.data(), static_cast<uint32_t>(kTestMessage.size()));
        file.Close();
        WriteLogLine("Closed");
    }
    WriteLogLine("OK");
}

} // namespace

std::string CurrentDirectory() noexcept {
    std::string directory;
    if (platform::GetCurrentFolder(directory, kDirectoryBufferChars) != platform::kSuccess)
        return {};
    return directory;
}

std::string FileInFolder(const std::string& folder, std::string_view name) noexcept {
    if (folder.empty())
        return {};
    return folder + "\\" + std::string(name);
}

std::string FileInCurrentDirectory(std::string_view name) noexcept {
    return FileInFolder(CurrentDirectory(), name);
}

void ResetLog() noexcept {
    platform::File file;
    (void)platform::CreateForWriting(LogPath(), file);
}

void WriteLogLine(std::string_view text) noexcept {
    platform::File file;
    if (platform::OpenForAppending(LogPath(), file) != platform::kSuccess)
        return;
    std::string line(text);
    line += "\r\n";
    (void)file.Write(line.data(), static_cast<uint32_t>(line.size()));
}

void RunWriteTest() noexcept {
    const std::string directory = CurrentDirectory();
    WriteTestFile("Method 0:", FileInFolder(directory, "dfgtest0.txt"));
    WriteTestFile("Method 1:", FileInFolder(directory, "dfgtest1.txt"));
    WriteTestFile("Method 2:", FileInFolder(directory, "dfgtest2.txt"));

    // The short form of the folder reaches it even where a long name is a problem. Where the
    // folder has no short form the test stays in the folder itself instead of writing to the
    // root of the drive.
    std::string shortDirectory;
    if (platform::GetShortName(directory, shortDirectory, kDirectoryBufferChars) !=
        platform::kSuccess)
        shortDirectory = directory;
    WriteTestFile("Method 3:", FileInFolder(shortDirectory, "dfgtest3.txt"));
}

} // namespace zendrel
