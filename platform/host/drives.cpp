// Only the emulation of Windows on a Wine prefix lives in platform/host: here the device names
// of the prefix's drive letters and the seek penalty of their volumes. Folder drives are named
// and answered as Wine names and answers them; a disk-image drive has a device of its own and
// stands for a spinning disk.
#include "platform/drives.h"

#include "platform/host/host_paths.h"
#include "platform/host/volume_image.h"

#include <sys/stat.h>

#include <new>

namespace platform {
namespace {

char UpperLetter(char letter) {
    return (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
}

bool IsLetter(char c) {
    const char upper = UpperLetter(c);
    return upper >= 'A' && upper <= 'Z';
}

bool IsFolderDrive(char letter) {
    const std::string root = host::ResolveHostPath(std::string(1, letter) + ":\\");
    struct stat st {};
    return !root.empty() && stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

Win32Error QueryDosDeviceTarget(const std::string& deviceName, std::string& target) noexcept {
    try {
        if (deviceName.size() != 2 || !IsLetter(deviceName[0]) || deviceName[1] != ':')
            return kErrorFileNotFound;
        const char letter = UpperLetter(deviceName[0]);
        if (!host::DriveImagePath(letter).empty()) {
            target = std::string("\\Device\\DiskImage") + letter;
            return kSuccess;
        }
        if (!IsFolderDrive(letter))
            return kErrorFileNotFound;
        int position = 0;
        for (char other = 'A'; other <= letter; ++other) {
            if (host::DriveImagePath(other).empty() && IsFolderDrive(other))
                ++position;
        }
        target = "\\Device\\HarddiskVolume" + std::to_string(position);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error QuerySeekPenalty(char driveLetter, bool& incursSeekPenalty) noexcept {
    try {
        if (!IsLetter(driveLetter))
            return kErrorFileNotFound;
        if (!host::DriveImagePath(driveLetter).empty()) {
            incursSeekPenalty = true;
            return kSuccess;
        }
        return IsFolderDrive(driveLetter) ? kErrorNotSupported : kErrorFileNotFound;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
