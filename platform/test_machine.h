// A Windows machine for one test, so tests never touch the user's own registry or files.
#pragma once

#include <string>

namespace platform {

/// On the host build: a fresh Wine prefix in a temporary folder (the registry files copied
/// from the wineboot prefix named by LMX_TEMPLATE_PREFIX when there is one, else empty ones;
/// drive C: an empty folder, Z: the Unix root), made the machine through WINEPREFIX for the
/// object's lifetime and removed afterwards. On Windows: the machine itself. Either way Folder() is
/// a fresh empty folder (a Windows path) that is removed with everything in it at the end.
class ScratchMachine {
public:
    ScratchMachine();
    ~ScratchMachine();
    ScratchMachine(const ScratchMachine&) = delete;
    ScratchMachine& operator=(const ScratchMachine&) = delete;

    /// A fresh empty folder of this machine, as a Windows path without trailing backslash.
    const std::string& Folder() const { return folder_; }
    /// The same folder as the running build's file functions (std::filesystem) name it.
    const std::string& NativeFolder() const { return nativeFolder_; }
    /// The prefix folder on the host build; empty on Windows.
    const std::string& PrefixDir() const { return prefixDir_; }

private:
    std::string folder_;
    std::string nativeFolder_;
    std::string prefixDir_;
    std::string previousPrefix_;
    bool hadPreviousPrefix_ = false;
};

} // namespace platform
