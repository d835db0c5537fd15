// Opening the volume of a run and finding free runs of clusters in its bitmap.
#include "defrag/volume_bitmap.h"

#include "defrag/disk_bytes.h"
#include "defrag/masks.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <bit>

namespace zendrel {
namespace {

/// Longest root path that still leaves room for "\\.\" in a 51-character device name.
constexpr std::size_t kMaxRootForDeviceName = 48;
/// 16 header bytes and 65,536 bitmap bytes: 524,288 clusters per call.
constexpr std::uint32_t kBitmapOutputBytes = 16 + 65536;
/// The smallest bitmap answer, enough to learn the volume's size.
constexpr std::uint32_t kSizeProbeOutputBytes = 24;

std::u16string Wide(const std::string& text) {
    return platform::Utf8ToUtf16(text);
}

std::string Narrow(std::u16string_view text) {
    return platform::Utf16ToUtf8(text);
}

void DropTrailingBackslash(std::u16string& text) {
    if (!text.empty() && text.back() == u'\\')
        text.pop_back();
}

/// Whether the set bits of a word hold `length` (2 to 63) set bits in a row.
bool HasRunOf(std::uint64_t bits, std::uint64_t length) {
    for (std::uint64_t have = 1; have < length && bits != 0;) {
        const std::uint64_t step = std::min(have, length - have);
        bits &= bits >> step;
        have += step;
    }
    return bits != 0;
}

/// The free-run bookkeeping of one FindGap call.
class RunTracker {
public:
    RunTracker(std::uint64_t minimum, bool lastFit) : minimum_(minimum), lastFit_(lastFit) {}

    /// Takes an ended run; true when it is the answer of a first-fit search.
    bool End(std::uint64_t start, std::uint64_t end, Gap& gap) {
        const std::uint64_t length = end - start;
        if (length >= minimum_) {
            if (!lastFit_) {
                gap = {start, end};
                return true;
            }
            lastFitting_ = {start, end};
        }
        if (largest_.start == 0 || length > largest_.end - largest_.start)
            largest_ = {start, end};
        return false;
    }

    /// The shortest run that can still change the answer: one that fits, or one longer than
    /// the largest so far (any run while there is none). Shorter runs change nothing.
    std::uint64_t Mattering() const {
        const std::uint64_t beatsLargest =
            largest_.start == 0 ? 1 : largest_.end - largest_.start + 1;
        return std::min(minimum_, beatsLargest);
    }

    bool Result(bool noFallback, Gap& gap) const {
        if (lastFit_ && lastFitting_.start != 0) {
            gap = lastFitting_;
            return true;
        }
        if (noFallback || largest_.start == 0)
            return false;
        gap = largest_;
        return true;
    }

private:
    std::uint64_t minimum_;
    bool lastFit_;
    Gap lastFitting_;
    Gap largest_;
};

} // namespace

bool HoldsHibernationImage(std::u16string_view rootPath) noexcept {
    try {
        // rootPath ends with a backslash; the doubled one is accepted by the system.
        platform::File file;
        if (platform::OpenForReading(Narrow(rootPath) + "\\hiberfil.sys", file) !=
            platform::kSuccess)
            return false;
        std::uint8_t head[4] = {};
        std::uint32_t got = 0;
        if (file.Read(head, sizeof head, got) != platform::kSuccess || got != sizeof head)
            return false;
        return (head[0] | head[1] | head[2] | head[3]) != 0;
    } catch (...) {
        return false;
    }
}

bool IsReserved(const VolumeContext& context, std::uint64_t lcn) noexcept {
    for (const ReservedRange* range :
         {&context.mftRange, &context.mftZoneRange, &context.mftMirrorRange}) {
        if (lcn >= range->start && lcn < range->end)
            return true;
    }
    return false;
}

namespace {

/// Whether any cluster from `first` up to `end` (exclusive) lies in a reserved range.
bool AnyReserved(const VolumeContext& context, std::uint64_t first, std::uint64_t end) noexcept {
    for (const ReservedRange* range :
         {&context.mftRange, &context.mftZoneRange, &context.mftMirrorRange}) {
        if (range->start < range->end && first < range->end && range->start < end)
            return true;
    }
    return false;
}

} // namespace

void CloseVolume(VolumeContext& context) noexcept {
    context.volumeHandle.handle.Close();
    context.raw = nullptr;
    context.bitmap = nullptr;
}

bool OpenVolume(VolumeContext& context, std::u16string_view target) noexcept {
    try {
        (void)platform::EnableBackupPrivilege(); // without it the run goes on as far as it can

        const std::string targetText = Narrow(target);
        std::string mountPoint;
        context.volumePath =
            platform::GetVolumeMountPoint(targetText, mountPoint) == platform::kSuccess
                ? Wide(mountPoint)
                : std::u16string(target);
        DropTrailingBackslash(context.volumePath);
        context.rootPath = context.volumePath + u'\\';

        std::string guidName;
        if (platform::GetVolumeGuidName(Narrow(context.rootPath), guidName) == platform::kSuccess) {
            context.deviceName = Wide(guidName);
        } else {
            if (context.rootPath.size() >= kMaxRootForDeviceName)
                return false;
            context.deviceName = u"\\\\.\\" + context.rootPath;
        }
        DropTrailingBackslash(context.deviceName);

        if (HoldsHibernationImage(context.rootPath))
            return false;

        if (context.volumeHandle.handle.Open(Narrow(context.deviceName)) != platform::kSuccess)
            return false;
        context.raw = &context.volumeHandle;
        context.bitmap = &context.volumeHandle;

        platform::VolumeBitmap probe;
        const platform::Win32Error probed =
            context.bitmap->GetBitmap(0, kSizeProbeOutputBytes, probe);
        if (probed != platform::kSuccess && probed != platform::kErrorMoreData) {
            CloseVolume(context);
            return false;
        }
        context.totalClusters = probe.startingLcn + probe.bitmapSize;

        platform::DiskSpace space;
        if (platform::GetDiskSpace(targetText, space) == platform::kSuccess &&
            context.totalClusters != 0)
            context.bytesPerCluster = space.totalBytes / context.totalClusters;

        platform::NtfsVolumeData ntfs;
        if (context.volumeHandle.handle.GetNtfsVolumeData(ntfs) == platform::kSuccess &&
            ntfs.bytesPerCluster != 0) {
            context.bytesPerCluster = ntfs.bytesPerCluster;
            const std::uint64_t mftClusters = ntfs.mftValidDataLength / ntfs.bytesPerCluster;
            context.mftRange = {ntfs.mftStartLcn, ntfs.mftStartLcn + mftClusters};
            context.mftZoneRange = {ntfs.mftZoneStart, ntfs.mftZoneEnd};
            context.mftMirrorRange = {ntfs.mft2StartLcn, ntfs.mft2StartLcn + mftClusters};
        }

        const WideText mask = ScopeMask(target);
        context.scopeMask = std::u16string(mask.View());
        return true;
    } catch (...) {
        CloseVolume(context);
        return false;
    }
}

bool FindGap(VolumeContext& context, std::uint64_t from, std::uint64_t to, std::uint64_t minimum,
             bool noFallback, bool lastFit, Gap& gap) noexcept {
    if (from >= context.totalClusters || context.bitmap == nullptr)
        return false;
    try {
        RunTracker runs(minimum, lastFit);
        platform::VolumeBitmap answer;
        std::uint64_t current = from;
        bool previousUsed = true; // a run begins at a free cluster after a used one
        std::uint64_t runStart = 0;
        for (bool first = true;; first = false) {
            const std::uint64_t requested = current;
            const platform::Win32Error result =
                context.bitmap->GetBitmap(requested, kBitmapOutputBytes, answer);
            if (result != platform::kSuccess && result != platform::kErrorMoreData)
                return false;
            const std::uint64_t answerEnd = answer.startingLcn + answer.bitmapSize;
            if (answerEnd <= requested)
                return false;
            if (first && to == 0)
                to = answerEnd;
            // Whole bytes only: the last clusters of a volume that do not fill a byte are
            // never seen free.
            const std::uint64_t bits =
                8 * std::min<std::uint64_t>({answer.bitmapSize / 8, 65536, answer.bits.size()});
            std::uint64_t i = 0;
            std::uint64_t lcn = answer.startingLcn;
            for (; i < bits && lcn < to; ++i, ++lcn) {
                if (lcn < from)
                    continue;
                // A whole word without reserved clusters: its runs are found by bit scans
                // instead of cluster by cluster.
                if (i % 64 == 0 && i + 64 <= bits && lcn + 64 <= to &&
                    !AnyReserved(context, lcn, lcn + 64)) {
                    const std::uint64_t word = Le64(&answer.bits[i / 8]);
                    int pos = 0;
                    if (!previousUsed && word != 0) {
                        // The free run the word begins in ends at its first used cluster.
                        pos = std::countr_zero(word);
                        if (runs.End(runStart, lcn + static_cast<std::uint64_t>(pos), gap))
                            return true;
                        previousUsed = true;
                    }
                    // The runs that end inside the word lie between pos and its last used
                    // cluster; when none is long enough to matter they change nothing, and
                    // only a run that the word ends in goes on.
                    const std::uint64_t mattering = runs.Mattering();
                    if (previousUsed && mattering >= 2) {
                        const int lastUsed = 63 - std::countl_zero(word); // -1: none
                        const std::uint64_t upTo = lastUsed == 63
                                                       ? ~std::uint64_t{0}
                                                       : (std::uint64_t{1} << (lastUsed + 1)) - 1;
                        const std::uint64_t inside = ~word & upTo & (~std::uint64_t{0} << pos);
                        if (mattering > 63 || !HasRunOf(inside, mattering)) {
                            if (lastUsed < 63) {
                                runStart = lcn + static_cast<std::uint64_t>(lastUsed + 1);
                                previousUsed = false;
                            }
                            i += 63;
                            lcn += 63;
                            continue;
                        }
                    }
                    while (pos < 64) {
                        // The next cluster whose state differs from the previous one's.
                        const std::uint64_t change = (previousUsed ? ~word : word) >> pos;
                        if (change == 0)
                            break;
                        pos += std::countr_zero(change);
                        if (previousUsed)
                            runStart = lcn + static_cast<std::uint64_t>(pos);
                        else if (runs.End(runStart, lcn + static_cast<std::uint64_t>(pos), gap))
                            return true;
                        previousUsed = !previousUsed;
                    }
                    i += 63;
                    lcn += 63;
                    continue;
                }
                // A whole byte that only continues the current state (all used after a used
                // cluster, all free and unreserved inside a free run) changes nothing.
                if (i % 8 == 0 && lcn + 8 <= to) {
                    const std::uint8_t byte = answer.bits[i / 8];
                    if ((previousUsed && byte == 0xFF) ||
                        (!previousUsed && byte == 0 && !AnyReserved(context, lcn, lcn + 8))) {
                        i += 7;
                        lcn += 7;
                        continue;
                    }
                }
                const bool used =
                    ((answer.bits[i / 8] >> (i % 8)) & 1) != 0 || IsReserved(context, lcn);
                if (used && !previousUsed && runs.End(runStart, lcn, gap))
                    return true;
                if (!used && previousUsed)
                    runStart = lcn;
                previousUsed = used;
            }
            current = std::max(lcn, current);
            if (result != platform::kErrorMoreData || current >= answerEnd || current >= to ||
                current == requested)
                break;
        }
        if (!previousUsed && runs.End(runStart, current, gap))
            return true;
        return runs.Result(noFallback, gap);
    } catch (...) {
        return false;
    }
}

} // namespace zendrel
