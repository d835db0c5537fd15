// Only the emulation of Windows on a Wine prefix lives in platform/host: here the files of the
// registry on disk, their lock and the check for Wine's server.
#include "platform/host/registry_hive.h"

#include "platform/host/unix_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::host {
namespace {

constexpr Win32Error kErrorDiskFull = 112;
constexpr Win32Error kErrorRegistryIoFailed = 1016;

/// Versions come from one counter for every hive, so a set of hive versions read at one time
/// never equals a set read at another time after any hive changed (or was loaded anew).
uint64_t NewVersion() {
    static std::atomic<uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

Win32Error ErrorFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return kErrorAccessDenied;
    case ENOENT:
    case ENOTDIR:
        return kErrorPathNotFound;
    case ENOSPC:
    case EDQUOT:
        return kErrorDiskFull;
    default:
        return kErrorRegistryIoFailed;
    }
}

/// A registry file read piece by piece, each piece about kPieceSize and cut before a key line,
/// so that loading a large file holds a piece of its text at a time, never all of it.
class FilePieces final : public WineRegTextSource {
public:
    explicit FilePieces(int fd) : fd_(fd) {}

    bool NextPiece(std::string_view& piece) override {
        buffer_.erase(0, handed_);
        handed_ = 0;
        size_t wanted = kPieceSize;
        for (;;) {
            while (!ended_ && buffer_.size() < wanted)
                ReadMore(wanted - buffer_.size());
            if (failed_)
                return false;
            size_t cut = buffer_.size();
            if (!ended_) {
                // A piece ends before the last line that begins with '['; a section longer
                // than the piece makes the piece grow.
                const size_t keyLine = buffer_.rfind("\n[");
                if (keyLine == std::string::npos) {
                    wanted = buffer_.size() * 2;
                    continue;
                }
                cut = keyLine + 1;
            }
            if (cut == 0)
                return false;
            handed_ = cut;
            piece = std::string_view(buffer_).substr(0, cut);
            return true;
        }
    }

    bool Failed() const { return failed_; }
    uint64_t BytesRead() const { return bytesRead_; }

private:
    static constexpr size_t kPieceSize = size_t(1) << 20;

    void ReadMore(size_t count) {
        const size_t before = buffer_.size();
        buffer_.resize(before + count);
        ssize_t got;
        do {
            got = read(fd_, buffer_.data() + before, count);
        } while (got < 0 && errno == EINTR);
        buffer_.resize(before + (got > 0 ? static_cast<size_t>(got) : 0));
        if (got < 0)
            failed_ = true;
        if (got <= 0)
            ended_ = true;
        else
            bytesRead_ += static_cast<uint64_t>(got);
    }

    int fd_;
    std::string buffer_;
    size_t handed_ = 0; // the front of buffer_ handed out last
    bool ended_ = false;
    bool failed_ = false;
    uint64_t bytesRead_ = 0;
};

bool WriteAll(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

/// Copies a range of one file to the end of another: in the kernel where it can, so that the
/// bytes do not pass through this process.
Win32Error CopyRange(int from, uint64_t offset, uint64_t length, int to, bool& fromShort) {
    off_t at = static_cast<off_t>(offset);
    bool inKernel = true;
    std::vector<char> buffer;
    while (length > 0) {
        ssize_t done = -1;
        if (inKernel) {
            done = copy_file_range(from, &at, to, nullptr, length, 0);
            if (done < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                             errno == EOPNOTSUPP || errno == EBADF)) {
                inKernel = false; // not offered here: copy through memory
                continue;
            }
        } else {
            buffer.resize(1 << 20);
            done = pread(from, buffer.data(), std::min<uint64_t>(length, buffer.size()), at);
            if (done > 0 && !WriteAll(to, std::string_view(buffer.data(), size_t(done))))
                return ErrorFromErrno(errno);
            if (done > 0)
                at += done;
        }
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return ErrorFromErrno(errno);
        }
        if (done == 0) {
            fromShort = true;
            return kErrorRegistryIoFailed;
        }
        length -= static_cast<uint64_t>(done);
    }
    return kSuccess;
}

/// Whether another process holds a write lock on the file (as Wine's server does on "lock").
bool LockHeldByOther(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock query = {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    const bool held = fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK;
    close(fd);
    return held;
}

/// Whether something listens on the Unix socket.
bool SocketListening(const std::string& path) {
    sockaddr_un address = {};
    if (path.size() >= sizeof address.sun_path)
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const bool listening =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return listening;
}

/// Whether a process works in a folder of this name (Wine's server works in its folder); it
/// finds a server whose folder lies under a TMPDIR other than ours. Every process is looked
/// at: the holders of write locks alone would miss a server that has just forked itself into
/// the background, which holds its lock again only once the child runs.
bool ProcessWorksIn(const std::string& folderName) {
    const std::string suffix = "/" + folderName;
    char target[4096];
    auto worksIn = [&](const char* pid) {
        const std::string link = std::string("/proc/") + pid + "/cwd";
        const ssize_t length = readlink(link.c_str(), target, sizeof target);
        return length > 0 &&
               std::string_view(target, static_cast<size_t>(length)).ends_with(suffix);
    };
    DIR* processes = opendir("/proc");
    if (!processes)
        return false;
    bool found = false;
    while (const dirent* entry = readdir(processes)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        if (worksIn(entry->d_name)) {
            found = true;
            break;
        }
    }
    closedir(processes);
    return found;
}

std::string TrimmedFileText(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    if (got > 0)
        text.assign(buffer, static_cast<size_t>(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

/// Writes the planned file to a temporary file beside filePath and renames it over it, so
/// that a reader sees the old file or the new one, never a part. previousShort: a range to
/// copy from previousFd was not there (the result is then kErrorRegistryIoFailed).
Win32Error WriteAtomically(const std::string& filePath, const RegFilePlan& plan, int previousFd,
                           struct stat& written, bool& previousShort) {
    const std::string temporary = filePath + ".lmx-" + std::to_string(getpid()) + ".tmp";
    mode_t mode = 0644;
    struct stat existing = {};
    if (stat(filePath.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;

    Win32Error result = kSuccess;
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        result = ErrorFromErrno(errno);
    for (const RegFilePlan::Piece& piece : plan.pieces) {
        if (result != kSuccess)
            break;
        if (piece.copy)
            result = CopyRange(previousFd, piece.offset, piece.length, fd, previousShort);
        else if (!WriteAll(fd, std::string_view(plan.text).substr(piece.offset, piece.length)))
            result = ErrorFromErrno(errno);
    }
    if (result == kSuccess && fstat(fd, &written) != 0)
        result = ErrorFromErrno(errno);
    if (fd >= 0 && close(fd) != 0 && result == kSuccess)
        result = ErrorFromErrno(errno);
    if (result == kSuccess && rename(temporary.c_str(), filePath.c_str()) != 0)
        result = ErrorFromErrno(errno);
    if (result != kSuccess)
        unlink(temporary.c_str());
    return result;
}

} // namespace

uint64_t CurrentFileTime() {
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return FileTimeFromUnixSeconds(now.tv_sec) + static_cast<uint64_t>(now.tv_nsec) / 100;
}

RegistryHive::RegistryHive(std::string filePath, std::u16string rootPath)
    : filePath_(std::move(filePath)), rootPath_(std::move(rootPath)), version_(NewVersion()) {}

namespace {

RegistryHive::FileStamp StampFrom(const struct stat& info) {
    RegistryHive::FileStamp stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

} // namespace

RegistryHive::FileStamp RegistryHive::StampOf(const std::string& path) {
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0)
        return {};
    return StampFrom(info);
}

RegNode* RegistryHive::Root() {
    if (!root_ || stale_)
        Load();
    return root_.get();
}

void RegistryHive::Refresh(bool force) {
    if (root_)
        Refresh(force, std::chrono::steady_clock::now());
}

void RegistryHive::Refresh(bool force, std::chrono::steady_clock::time_point now) {
    if (!root_)
        return;
    if (!force && !stale_ && now - lastLook_ < kRegistryPollInterval)
        return;
    lastLook_ = now;
    if (stale_ || !(StampOf(filePath_) == stamp_))
        Load();
}

void RegistryHive::Load() {
    lastLook_ = std::chrono::steady_clock::now();
    stale_ = false;
    dirty_ = false;
    ++generation_;
    version_ = NewVersion();
    FileStamp stamp;
    unreadable_ = false;
    std::vector<WineRegProblem> problems;
    std::vector<std::string> header;
    bool haveText = false;
    root_.reset(); // the old tree goes before the new one is read
    const int fd = open(filePath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        std::fprintf(stderr, "registry file %s could not be read\n", filePath_.c_str());
        unreadable_ = true;
    }
    if (fd >= 0) {
        struct stat info = {};
        if (fstat(fd, &info) == 0) {
            FilePieces pieces(fd);
            root_ = LoadRegistryTree(pieces, static_cast<size_t>(info.st_size), CurrentFileTime(),
                                     &header, &problems);
            if (pieces.Failed()) {
                root_.reset();
                unreadable_ = true;
            } else {
                stamp = StampFrom(info);
                haveText = pieces.BytesRead() > 0;
            }
        } else {
            unreadable_ = true;
        }
        close(fd);
        if (unreadable_)
            std::fprintf(stderr, "registry file %s could not be read\n", filePath_.c_str());
    }
    stamp_ = stamp;
    if (!root_) {
        // Nothing was read: an empty tree, as from an empty text.
        problems.clear();
        header.clear();
        root_ = LoadRegistryTree(std::string_view(), CurrentFileTime(), &header, &problems);
    }
    if (!problems.empty() && haveText) {
        std::fprintf(stderr,
                     "registry file %s: %zu line(s) could not be read and are left out "
                     "(first at line %zu: %s)\n",
                     filePath_.c_str(), problems.size(), problems.front().line,
                     problems.front().reason.c_str());
    }
    header_ = header.empty() ? DefaultWineRegistryHeader(rootPath_) : std::move(header);
}

void RegistryHive::MarkChanged(bool nodesRemoved) {
    dirty_ = true;
    version_ = NewVersion();
    if (nodesRemoved)
        ++generation_;
}

Win32Error RegistryHive::Save() {
    if (!root_ || !dirty_)
        return kSuccess;
    dirty_ = false;
    if (unreadable_) {
        // Writing would replace entries that were never read.
        stale_ = true;
        return kErrorAccessDenied;
    }
    // The keys that did not change are copied from the file written last, when that is still
    // the file on disk; otherwise every key is formatted.
    const Descriptor previous(open(filePath_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat previousInfo = {};
    if (!previous.Valid() || fstat(previous.Get(), &previousInfo) != 0 ||
        !(StampFrom(previousInfo) == stamp_))
        ForgetRegistryText(*root_);

    Win32Error result = kSuccess;
    struct stat written = {};
    try {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const RegFilePlan plan = PlanRegistryFile(*root_, header_, stamp_.size);
            bool previousShort = false;
            result = WriteAtomically(filePath_, plan, previous.Get(), written, previousShort);
            if (!previousShort)
                break;
            ForgetRegistryText(*root_); // the previous file was not what it seemed: format all
        }
    } catch (const std::bad_alloc&) {
        result = kErrorNotEnoughMemory; // the tree's notes of the text may be half updated
    }
    if (result != kSuccess) {
        ForgetRegistryText(*root_);
        stale_ = true; // memory holds a change the disk does not: read the disk again
        return result;
    }
    stamp_ = StampFrom(written);
    return kSuccess;
}

PrefixWriteLock::PrefixWriteLock(const std::string& prefixDir) {
    const std::string path = prefixDir + "/.lmx-registry.lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return;
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd_);
            fd_ = -1;
            return;
        }
    }
}

PrefixWriteLock::~PrefixWriteLock() {
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        close(fd_);
    }
}

bool WineServerRunning(const std::string& prefixDir) {
    struct stat info = {};
    if (stat(prefixDir.c_str(), &info) != 0)
        return false;
    char serverName[64];
    std::snprintf(serverName, sizeof serverName, "server-%llx-%llx",
                  static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));

    std::vector<std::string> folders;
    const std::string named = TrimmedFileText(prefixDir + "/wineserver");
    if (!named.empty() && named.find('/') == std::string::npos && named != "." && named != "..") {
        folders.push_back("/tmp/" + named);
        if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && std::string(tmp) != "/tmp")
            folders.push_back(std::string(tmp) + "/" + named);
    }
    folders.push_back("/tmp/.wine-" + std::to_string(getuid()));

    for (const std::string& folder : folders) {
        const std::string server = folder + "/" + serverName;
        // The lock tells reliably; a folder left behind by an ended server keeps an unlocked
        // "lock". Only without one does a listening socket decide.
        struct stat lock = {};
        if (stat((server + "/lock").c_str(), &lock) == 0) {
            if (LockHeldByOther(server + "/lock"))
                return true;
        } else if (SocketListening(server + "/socket")) {
            return true;
        }
    }
    return ProcessWorksIn(serverName);
}

} // namespace platform::host
