// Only the emulation of the volume calls on an NTFS image lives here, over libntfs-3g.
#include "platform/host/ntfs3g_volume.h"

#include "platform/text.h"

#include <sys/stat.h> // before the library headers, which take its st_mtime as a sign

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <ntfs-3g/types.h>
// After types.h, which they need.
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/layout.h>
#include <ntfs-3g/logging.h>
#include <ntfs-3g/volume.h>
}

namespace platform::host {
namespace {

/// The file attributes a folder search answers: the record's flags (the low 16 bits carry
/// the Windows values), with the directory bit for folders.
uint32_t AttributesOf(ntfs_inode* inode) {
    const uint32_t flags = le32_to_cpu(inode->flags);
    uint32_t attributes = flags & 0xFFFF;
    if ((le16_to_cpu(inode->mrec->flags) & le16_to_cpu(MFT_RECORD_IS_DIRECTORY)) != 0)
        attributes |= kFileAttributeDirectory;
    if (attributes == 0)
        attributes = kFileAttributeNormal;
    return attributes;
}

struct Listing {
    std::vector<ImageEntry>* entries;
    /// 8.3 names listed in the DOS name space, by record; joined after the walk.
    std::vector<std::pair<uint64_t, std::string>> dosNames;
};

int CollectEntry(void* context, const ntfschar* name, const int length, const int nameType,
                 const s64, const MFT_REF reference, const unsigned) {
    auto* listing = static_cast<Listing*>(context);
    const uint64_t record = MREF(reference);
    std::u16string text(length, u'\0');
    for (int i = 0; i < length; ++i)
        text[i] = static_cast<char16_t>(le16_to_cpu(name[i]));
    if (text == u"." || text == u"..")
        return 0;
    // Windows lists no metadata files ($MFT, $Bitmap, $Extend, ...).
    if (record < FILE_first_user)
        return 0;
    try {
        if (nameType == FILE_NAME_DOS) {
            listing->dosNames.emplace_back(record, Utf16ToUtf8(text));
            return 0;
        }
        ImageEntry entry;
        entry.name = Utf16ToUtf8(text);
        entry.id = reference;
        listing->entries->push_back(std::move(entry));
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

class NtfsImage final : public ImageFileSystem {
public:
    explicit NtfsImage(ntfs_volume* volume) : volume_(volume) {}
    ~NtfsImage() override { ntfs_umount(volume_, FALSE); }
    NtfsImage(const NtfsImage&) = delete;
    NtfsImage& operator=(const NtfsImage&) = delete;

    uint64_t TotalClusters() const noexcept override {
        return static_cast<uint64_t>(volume_->nr_clusters);
    }
    uint64_t BytesPerCluster() const noexcept override { return volume_->cluster_size; }

    uint64_t FreeClusters() noexcept override {
        uint64_t free = 0;
        uint8_t chunk[4096];
        for (uint64_t lcn = 0; lcn < TotalClusters(); lcn += sizeof chunk * 8) {
            if (!ReadBitmap(lcn, sizeof chunk, chunk))
                return 0;
            for (size_t i = 0; i < sizeof chunk * 8 && lcn + i < TotalClusters(); ++i)
                free += ((chunk[i / 8] >> (i % 8)) & 1) == 0 ? 1 : 0;
        }
        return free;
    }

    bool ReadBitmap(uint64_t firstLcn, size_t bytes, uint8_t* out) noexcept override {
        std::memset(out, 0xFF, bytes);
        const s64 at = static_cast<s64>(firstLcn / 8);
        const s64 available = volume_->lcnbmp_na->data_size - at;
        if (available <= 0)
            return true;
        const s64 count = std::min<s64>(available, static_cast<s64>(bytes));
        return ntfs_attr_pread(volume_->lcnbmp_na, at, count, out) == count;
    }

    // The MFT zone is the one libntfs-3g computes when it mounts the volume, after Windows's
    // default reservation (NtfsMftZoneReservation 1): it ends one eighth of the volume's
    // clusters after the start of the MFT, and on a volume whose MFT lies near its start it
    // begins at cluster 0 (ntfsinfo -m shows the same range). Windows reports its own default
    // reservation the same way, so the engine keeps out of a zone of the size it expects.
    // The volume serial number is not kept by the library and stays 0.
    Win32Error GetNtfsData(NtfsVolumeData& data) noexcept override {
        data = {};
        data.numberSectors = static_cast<uint64_t>(volume_->nr_clusters) *
                             (volume_->cluster_size / volume_->sector_size);
        data.totalClusters = TotalClusters();
        data.freeClusters = FreeClusters();
        data.bytesPerSector = volume_->sector_size;
        data.bytesPerCluster = volume_->cluster_size;
        data.bytesPerFileRecordSegment = volume_->mft_record_size;
        data.clustersPerFileRecordSegment = volume_->mft_record_size >= volume_->cluster_size
                                                ? volume_->mft_record_size / volume_->cluster_size
                                                : 0;
        data.mftValidDataLength = static_cast<uint64_t>(volume_->mft_na->initialized_size);
        data.mftStartLcn = static_cast<uint64_t>(volume_->mft_lcn);
        data.mft2StartLcn = static_cast<uint64_t>(volume_->mftmirr_lcn);
        data.mftZoneStart = static_cast<uint64_t>(volume_->mft_zone_start);
        data.mftZoneEnd = static_cast<uint64_t>(volume_->mft_zone_end);
        return kSuccess;
    }

    ImageEntry Root() const noexcept override {
        ImageEntry root;
        root.attributes = kFileAttributeDirectory;
        root.id = FILE_root;
        return root;
    }

    Win32Error ListFolder(const ImageEntry& folder,
                          std::vector<ImageEntry>& entries) noexcept override {
        try {
            ntfs_inode* directory = ntfs_inode_open(volume_, folder.id);
            if (directory == nullptr)
                return kErrorFileCorrupt;
            entries.clear();
            Listing listing{&entries, {}};
            s64 position = 0;
            const int status = ntfs_readdir(directory, &position, &listing, CollectEntry);
            ntfs_inode_close(directory);
            if (status != 0)
                return kErrorFileCorrupt;
            for (ImageEntry& entry : entries) {
                for (const auto& [record, dosName] : listing.dosNames) {
                    if (record == MREF(entry.id) && !EqualsIgnoreCase(dosName, entry.name))
                        entry.shortName = dosName;
                }
                FillDetails(entry);
            }
            return kSuccess;
        } catch (const std::bad_alloc&) {
            return kErrorNotEnoughMemory;
        }
    }

    Win32Error GetRuns(const ImageEntry& entry,
                       std::vector<RetrievalExtent>& runs) noexcept override {
        try {
            runs.clear();
            ntfs_inode* inode = ntfs_inode_open(volume_, entry.id);
            if (inode == nullptr)
                return kErrorFileCorrupt;
            const bool directory = (entry.attributes & kFileAttributeDirectory) != 0;
            ntfs_attr* attribute =
                directory ? ntfs_attr_open(inode, AT_INDEX_ALLOCATION, NTFS_INDEX_I30, 4)
                          : ntfs_attr_open(inode, AT_DATA, AT_UNNAMED, 0);
            Win32Error result = kSuccess;
            if (attribute != nullptr) {
                if (NAttrNonResident(attribute)) {
                    if (ntfs_attr_map_whole_runlist(attribute) != 0)
                        result = kErrorFileCorrupt;
                    for (const runlist_element* run = attribute->rl;
                         result == kSuccess && run != nullptr && run->length != 0; ++run) {
                        if (run->lcn < LCN_HOLE) {
                            result = kErrorFileCorrupt;
                            break;
                        }
                        runs.push_back(
                            {static_cast<uint64_t>(run->vcn + run->length),
                             run->lcn == LCN_HOLE ? -1 : static_cast<int64_t>(run->lcn)});
                    }
                }
                ntfs_attr_close(attribute);
            }
            ntfs_inode_close(inode);
            return result;
        } catch (const std::bad_alloc&) {
            return kErrorNotEnoughMemory;
        }
    }

private:
    void FillDetails(ImageEntry& entry) {
        ntfs_inode* inode = ntfs_inode_open(volume_, entry.id);
        if (inode == nullptr)
            return;
        entry.attributes = AttributesOf(inode);
        entry.size = (entry.attributes & kFileAttributeDirectory) != 0
                         ? 0
                         : static_cast<uint64_t>(inode->data_size);
        entry.created = static_cast<uint64_t>(sle64_to_cpu(inode->creation_time));
        entry.written = static_cast<uint64_t>(sle64_to_cpu(inode->last_data_change_time));
        entry.accessed = static_cast<uint64_t>(sle64_to_cpu(inode->last_access_time));
        ntfs_inode_close(inode);
    }

    ntfs_volume* volume_;
};

} // namespace

std::unique_ptr<ImageFileSystem> MountNtfsImage(const std::string& imagePath) noexcept {
    // The library reports problems on standard error; the volume layer answers error codes.
    ntfs_log_set_handler(ntfs_log_handler_null);
    ntfs_volume* volume = ntfs_mount(imagePath.c_str(), NTFS_MNT_RDONLY);
    if (volume == nullptr)
        return nullptr;
    try {
        return std::make_unique<NtfsImage>(volume);
    } catch (const std::bad_alloc&) {
        ntfs_umount(volume, FALSE);
        return nullptr;
    }
}

} // namespace platform::host
