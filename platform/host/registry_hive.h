// One registry file of a Wine prefix kept in step with the disk: loaded on first use, re-read
// when another process changed it, written atomically after every change; and the prefix-wide
// guards of a write (the lock file shared by our processes, the check for Wine's own server).
#pragma once

#include "platform/errors.h"
#include "platform/host/registry_tree.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::host {

/// How often a reader looks at the files for changes made by other processes. A change made
/// elsewhere is seen at the latest this long after it was written.
inline constexpr std::chrono::milliseconds kRegistryPollInterval{50};

/// The current time as a FILETIME.
uint64_t CurrentFileTime();

class RegistryHive {
public:
    /// filePath: the .reg file; rootPath: what its keys are relative to (for the header of a
    /// file that has none), e.g. u"REGISTRY\\Machine".
    RegistryHive(std::string filePath, std::u16string rootPath);

    const std::string& FilePath() const { return filePath_; }
    /// The header lines of the file (or the default ones when it has none).
    const std::vector<std::string>& Header() const { return header_; }

    /// The root of the tree, loading the file on first use. An absent or unreadable file gives
    /// an empty tree.
    RegNode* Root();

    /// Looks at the file and re-reads it when it changed on disk: with force at once, otherwise
    /// only when the last look is kRegistryPollInterval old. Does nothing before the first load.
    void Refresh(bool force);
    /// The same at a time the caller read (one clock reading serves several hives).
    void Refresh(bool force, std::chrono::steady_clock::time_point now);

    /// Bumped whenever nodes may have gone away (a re-read, a deleted key): node pointers taken
    /// under an older generation must be looked up again.
    uint64_t Generation() const { return generation_; }
    /// Changed on every change to a number no hive of this process had before.
    uint64_t Version() const { return version_; }

    /// Records a change made to the tree in memory; Save writes it.
    void MarkChanged(bool nodesRemoved);
    bool Dirty() const { return dirty_; }

    /// Writes the tree to the file atomically (a temporary file renamed over it). Only the
    /// keys changed since the last write are formatted; the rest is copied from the file
    /// written last, when that is still the file on disk. When the write fails the tree is
    /// re-read from the file at the next look, so memory and disk agree. A file that exists
    /// but could not be read is never written (kErrorAccessDenied).
    Win32Error Save();

    /// What tells one version of the file on disk from another.
    struct FileStamp {
        bool exists = false;
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };

private:
    void Load();

    static FileStamp StampOf(const std::string& path);

    std::string filePath_;
    std::u16string rootPath_;
    std::unique_ptr<RegNode> root_;
    std::vector<std::string> header_;
    FileStamp stamp_;
    bool stale_ = false;
    bool unreadable_ = false; // the file exists but could not be read: never overwrite it
    bool dirty_ = false;
    std::chrono::steady_clock::time_point lastLook_{};
    uint64_t generation_ = 1;
    uint64_t version_ = 1;
};

/// The lock that serializes the writes of our processes to one prefix (a lock file in the
/// prefix). Held from construction to destruction; Held() tells whether it was obtained.
class PrefixWriteLock {
public:
    explicit PrefixWriteLock(const std::string& prefixDir);
    ~PrefixWriteLock();
    PrefixWriteLock(const PrefixWriteLock&) = delete;
    PrefixWriteLock& operator=(const PrefixWriteLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

/// Whether Wine's server for this prefix is running. It keeps the registry in memory and
/// writes its own copy back when it ends, so changes made beside it would be lost. The server
/// holds a lock on the file "lock" in its folder, which is tmp/.wine-<uid>/server-<dev>-<ino>
/// of the prefix folder, or, with Debian's Wine, $TMPDIR/<name>/server-<dev>-<ino> where <name>
/// is written in the file "wineserver" of the prefix; a server started with another TMPDIR is
/// found as the process working in a folder of that name.
bool WineServerRunning(const std::string& prefixDir);

} // namespace platform::host
