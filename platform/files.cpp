// The members of File that are the same on both builds: ownership of the handle, moves and
// Reset, on top of each build's File::Close.
#include "platform/files.h"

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

} // namespace platform
