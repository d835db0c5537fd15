// What the file functions do the same way on both builds: File's ownership of its handle,
// moves and Reset (on top of each build's File::Close), and the search filter.
#include "platform/files.h"
#include "platform/files_backend.h"

namespace platform {

File::~File() {
    Close();
}

File::File(File&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kNoHandle;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = kNoHandle;
    }
    return *this;
}

void File::Reset(intptr_t handle) noexcept {
    Close();
    handle_ = handle;
}

bool detail::ExistsByOpening(const std::string& path) noexcept {
    uint32_t attributes = 0;
    if (GetAttributes(path, attributes) == kSuccess && (attributes & kFileAttributeDirectory) != 0)
        return true;
    File file;
    const Win32Error error = OpenForReading(path, file);
    // A file another process holds exclusively exists: Windows refuses the open with a
    // sharing violation (or access denied for a file we may not read).
    return error == kSuccess || error == kErrorAccessDenied || error == kErrorSharingViolation;
}

bool detail::PassesFindFilter(const FindData& entry, FindFilter filter, FindDots dots) noexcept {
    if (dots == FindDots::kSkip && (entry.name == "." || entry.name == ".."))
        return false;
    const bool directory = (entry.attributes & kFileAttributeDirectory) != 0;
    switch (filter) {
    case FindFilter::kDirectoriesOnly:
        return directory;
    case FindFilter::kFilesOnly:
        return !directory;
    case FindFilter::kAll:
        break;
    }
    return true;
}

} // namespace platform
