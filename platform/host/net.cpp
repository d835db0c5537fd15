// Only the emulation of Windows on a Wine prefix lives in platform/host: here the network
// tables, read from /proc, with the sockets of this machine's processes only.
#include "platform/net.h"

#include "platform/host/host_paths.h"
#include "platform/host/machine_processes.h"
#include "platform/host/proc_net.h"
#include "platform/host/proc_stat.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace platform {
namespace host {

namespace {

// Returns the next run of characters other than spaces and tabs, and moves line past it; returns
// an empty view once only blanks remain, which callers take as the end.
std::string_view NextField(std::string_view& line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const size_t end = line.find_first_of(" \t");
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

} // namespace

// Reads the lines of a /proc/net tcp or udp table. Each line splits into fields at blanks; the
// tenth field is the socket's inode.
std::vector<ProcNetSocket> ParseProcNetTable(std::string_view text) {
    std::vector<ProcNetSocket> sockets;
    bool header = true;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The first line holds the column titles.
        if (header) {
            header = false;
            continue;
        }
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        std::string_view fields[10];
        size_t count = 0;
        while (count < 10) {
            const std::string_view field = NextField(line);
            if (field.empty())
                break;
            fields[count++] = field;
        }
        // Skips short lines and any line whose first field is not a slot number ending in ':'.
        if (count < 10 || fields[0].empty() || fields[0].back() != ':')
            continue;
        ProcNetSocket socket;
        const std::string_view inode = fields[9];
        // An inode that is not a number, or is 0, is dropped, since no descriptor link names inode
        // 0.
        if (std::from_chars(inode.data(), inode.data() + inode.size(), socket.inode).ec !=
                std::errc{} ||
            socket.inode == 0)
            continue;
        // Only the state code "0A" counts as listening here.
        socket.listening = fields[3] == "0A";
        sockets.push_back(socket);
    }
    return sockets;
}

// Takes the inode from a descriptor link of the form "socket:[12345]" and gives 12345; gives 0 for
// anything else.
uint64_t SocketInodeOfLink(std::string_view link) {
    constexpr std::string_view kPrefix = "socket:[";
    // Needs at least one character between the brackets: "socket:[]" and "pipe:[7]" both give 0.
    if (link.size() <= kPrefix.size() + 1 || link.substr(0, kPrefix.size()) != kPrefix ||
        link.back() != ']')
        return 0;
    const std::string_view digits = link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1);
    uint64_t inode = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    // The whole digit run must parse, so "socket:[12x]" gives 0.
    return result.ec == std::errc{} && result.ptr == digits.data() + digits.size() ? inode : 0;
}

} // namespace host

namespace {

struct TableSocket {
    bool tcp = false;
    bool listening = false;
};

bool ReadWholeFile(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

} // namespace

// Gathers the sockets of the four kernel tables by inode. It then walks each process of the
// machine and matches its descriptor links against those inodes.
Win32Error ListNetworkEndpoints(std::vector<NetworkEndpoint>& endpoints) noexcept {
    try {
        std::unordered_map<uint64_t, TableSocket> sockets;
        bool anyTable = false;
        // A missing table, such as tcp6 without IPv6, is skipped; only when all four are missing
        // does the call fail.
        for (const auto& [path, tcp] :
             {std::pair{"/proc/net/tcp", true}, std::pair{"/proc/net/tcp6", true},
              std::pair{"/proc/net/udp", false}, std::pair{"/proc/net/udp6", false}}) {
            std::string text;
            if (!ReadWholeFile(path, text))
                continue;
            anyTable = true;
            // emplace keeps the first row for an inode, so a duplicate later in the tables does
            // not overwrite it.
            for (const host::ProcNetSocket& socket : host::ParseProcNetTable(text))
                sockets.emplace(socket.inode, TableSocket{tcp, socket.listening});
        }
        if (!anyTable)
            return 2; // ERROR_FILE_NOT_FOUND: no /proc/net
        std::vector<NetworkEndpoint> found;
        // Built once per call and shared by every process examined below.
        const host::MachineProcesses machine;
        DIR* proc = opendir("/proc");
        if (proc == nullptr)
            return host::Win32ErrorFromErrno(errno, {});
        while (const dirent* entry = readdir(proc)) {
            char* end = nullptr;
            // Only all-digit names under /proc are processes; others such as "self" or "net" are
            // skipped.
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || pid <= 0)
                continue;
            host::ProcStat stat;
            // The stat line is read first because Contains uses it to decide whether the cached
            // prefix answer still holds.
            if (!host::ReadProcStat(entry->d_name, stat) ||
                !machine.Contains(static_cast<pid_t>(pid), stat))
                continue;
            const std::string fdFolder = "/proc/" + std::string(entry->d_name) + "/fd";
            DIR* fds = opendir(fdFolder.c_str());
            if (fds == nullptr)
                continue; // another user's process
            while (const dirent* fd = readdir(fds)) {
                if (fd->d_name[0] == '.')
                    continue;
                // Socket links are short; a longer target is not a socket and is skipped.
                char link[64];
                const std::string fdPath = fdFolder + "/" + fd->d_name;
                const ssize_t length = readlink(fdPath.c_str(), link, sizeof link);
                // readlink neither ends the text with NUL nor reports truncation, so a result that
                // fills the buffer is treated as too long.
                if (length <= 0 || static_cast<size_t>(length) >= sizeof link)
                    continue;
                const uint64_t inode = host::SocketInodeOfLink(std::string_view(link, length));
                const auto socket = inode == 0 ? sockets.end() : sockets.find(inode);
                if (socket == sockets.end())
                    continue;
                // Each descriptor gives one endpoint, so a socket held by several descriptors or
                // processes appears once for each.
                found.push_back(NetworkEndpoint{static_cast<uint32_t>(pid), socket->second.tcp,
                                                socket->second.listening});
            }
            closedir(fds);
        }
        closedir(proc);
        // The caller's vector is replaced only on success.
        endpoints = std::move(found);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return 31; // ERROR_GEN_FAILURE
    }
}

} // namespace platform
