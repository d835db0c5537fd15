// The calls the companion program needs, the same on both builds: a file renamed over another
// in one step (and refused over a read-only one), folder change notification, the network
// tables, links, and the firewall of a machine without a usable firewall API.
#include "platform/files.h"
#include "platform/firewall.h"
#include "platform/folder_watch.h"
#include "platform/links.h"
#include "platform/net.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace platform {
namespace {

void Write(const std::string& path, const std::string& text) {
    File file;
    ASSERT_EQ(CreateForWriting(path, file), kSuccess) << path;
    ASSERT_EQ(file.Write(text.data(), static_cast<uint32_t>(text.size())), kSuccess);
}

std::string Read(const std::string& path) {
    File file;
    if (OpenForReading(path, file) != kSuccess)
        return "<missing>";
    char buffer[256];
    uint32_t got = 0;
    EXPECT_EQ(file.Read(buffer, sizeof buffer, got), kSuccess);
    return std::string(buffer, got);
}

TEST(CompanionCalls, ReplaceFileByRenameSwapsTheWholeFile) {
    ScratchMachine machine;
    const std::string page = machine.Folder() + "\\index.htm";
    const std::string next = machine.Folder() + "\\index.htm.tmp";
    Write(next, "first");
    ASSERT_EQ(ReplaceFileByRename(next, page), kSuccess);
    EXPECT_EQ(Read(page), "first");
    EXPECT_EQ(Read(next), "<missing>");
    Write(next, "second");
    ASSERT_EQ(ReplaceFileByRename(next, page), kSuccess);
    EXPECT_EQ(Read(page), "second");

    EXPECT_EQ(ReplaceFileByRename(machine.Folder() + "\\none", page), kErrorFileNotFound);
#ifndef _WIN32
    // A read-only page stays as it is, and so does the new file, as Windows refuses to replace
    // a read-only file. Wine (8.0) replaces it, so the Windows build does not check this here.
    Write(next, "third");
    std::filesystem::permissions(machine.NativeFolder() + "/index.htm",
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_EQ(ReplaceFileByRename(next, page), kErrorAccessDenied);
    EXPECT_EQ(Read(page), "second");
    EXPECT_EQ(Read(next), "third");
    std::filesystem::permissions(machine.NativeFolder() + "/index.htm",
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
#endif
}

TEST(CompanionCalls, FolderWatchWakesOnAWrite) {
    ScratchMachine machine;
    FolderWatch watch;
    EXPECT_NE(watch.Start(machine.Folder() + "\\missing"), kSuccess);
    ASSERT_EQ(watch.Start(machine.Folder()), kSuccess);
    EXPECT_FALSE(watch.Wait(50));
    Write(machine.Folder() + "\\command", "refresh_pages\r\n");
    EXPECT_TRUE(watch.Wait(2000));
}

TEST(CompanionCalls, NetworkTablesAndLinks) {
    std::vector<NetworkEndpoint> endpoints;
    EXPECT_EQ(ListNetworkEndpoints(endpoints), kSuccess);
    for (const NetworkEndpoint& endpoint : endpoints)
        EXPECT_NE(endpoint.processId, 0u);

    ScratchMachine machine;
    Write(machine.Folder() + "\\plain.txt", "x");
    bool link = true;
    ASSERT_EQ(IsLinkOrJunction(machine.Folder() + "\\plain.txt", link), kSuccess);
    EXPECT_FALSE(link);
    ASSERT_EQ(IsLinkOrJunction(machine.Folder(), link), kSuccess);
    EXPECT_FALSE(link);
    EXPECT_EQ(IsLinkOrJunction(machine.Folder() + "\\missing", link), kErrorFileNotFound);
}

TEST(CompanionCalls, AFirewallThatCannotBeAskedIsNotSupported) {
    // Neither the host nor Wine has a firewall that keeps rules: the answer is never success.
    EXPECT_EQ(SetOutboundBlockRule("Lumavex test rule", "203.0.113.7", true), kErrorNotSupported);
    EXPECT_EQ(SetOutboundBlockRule("Lumavex test rule", "", false), kErrorNotSupported);
}

} // namespace
} // namespace platform
