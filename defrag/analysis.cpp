// The engine's entry, the classification of the analysed items, the folder walk with the run
// lists of the files it finds, and the zones.
#include "defrag/analysis.h"

#include "defrag/fat_reader.h"
#include "defrag/log.h"
#include "defrag/masks.h"
#include "defrag/moves.h"
#include "defrag/ntfs_reader.h"
#include "defrag/volume_bitmap.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <new>
#include <vector>

namespace zendrel {
namespace {

/// Files above 50 MiB belong at the end of the data.
constexpr std::uint64_t kSpaceHogBytes = 52428800;
/// 30 days in FILETIME units: files not read for longer belong at the end of the data.
constexpr std::uint64_t kSpaceHogAge = 25920000000000ull;
/// After this many failed directory moves, directories stay where they are.
constexpr int kMaxDirMoveFailures = 20;
/// The output of one run-list call: its header and up to 1,000 runs.
constexpr std::uint32_t kRetrievalOutputBytes = 16016;
/// Run-list calls per item before the item counts as unreadable.
constexpr int kMaxRetrievalCalls = 1000;
/// Folder levels the walk descends; deeper trees exist only in corrupt metadata.
constexpr int kMaxWalkDepth = 1024;

std::string Narrow(std::u16string_view text) {
    return platform::Utf16ToUtf8(text);
}

WideText Text(std::u16string_view text) {
    return WideText::Make(text);
}

WideText Joined(std::u16string_view folder, const std::string& name) {
    std::u16string text(folder);
    text += u'\\';
    text += platform::Utf8ToUtf16(name);
    return Text(text);
}

/// Whether a folder with this first cluster already lies on the way from the top of the walk.
bool IsOwnAncestor(const std::vector<std::int64_t>& ancestors, const Item& item) {
    if (item.clusters == 0)
        return false;
    const std::int64_t first = FirstCluster(item);
    for (std::int64_t cluster : ancestors) {
        if (cluster == first)
            return true;
    }
    return false;
}

void Walk(VolumeContext& context, std::u16string_view pattern, Item* parent,
          std::vector<std::int64_t>& ancestors);

/// One entry of a walk: an item with its run list, the folder below it, and the insertion.
void WalkEntry(VolumeContext& context, std::u16string_view folder, const platform::FindData& entry,
               Item* parent, std::vector<std::int64_t>& ancestors) {
    std::unique_ptr<Item> item = NewItem();
    if (!item)
        return;
    item->path = Joined(folder, entry.name);
    item->name = Text(platform::Utf8ToUtf16(entry.name));
    // An entry without an 8.3 name is its own short name: the unification below lets the
    // short texts share the long ones.
    if (!entry.shortName.empty()) {
        item->shortPath = Joined(folder, entry.shortName);
        item->shortName = Text(platform::Utf8ToUtf16(entry.shortName));
    }
    item->size = entry.size;
    item->isDirectory = (entry.attributes & platform::kFileAttributeDirectory) != 0 ? 1 : 0;
    item->parentItem = parent;

    platform::ItemHandle handle;
    if (OpenItem(*item, handle) != platform::kSuccess)
        return;
    const bool readable = ReadExtents(*item, handle);
    handle.Close();
    if (!readable)
        return;
    const bool keep = item->clusters != 0 && item->extents != nullptr;
    if (item->isDirectory != 0 && !IsOwnAncestor(ancestors, *item) &&
        static_cast<int>(ancestors.size()) < kMaxWalkDepth) {
        std::u16string below(item->path.View());
        below += u"\\*";
        ancestors.push_back(item->clusters != 0 ? FirstCluster(*item) : -2);
        // A folder that is not kept is released before its entries are used, so they get
        // no link to it.
        Walk(context, below, keep ? item.get() : nullptr, ancestors);
        ancestors.pop_back();
    }
    if (!keep)
        return;
    ShareEqualTexts(item->name, item->shortName);
    ShareEqualTexts(item->path, item->shortPath);
    context.tree.Insert(std::move(item));
}

void Walk(VolumeContext& context, std::u16string_view pattern, Item* parent,
          std::vector<std::int64_t>& ancestors) {
    const std::size_t separator = pattern.find_last_of(u'\\');
    const std::u16string_view folder = separator == std::u16string_view::npos
                                           ? std::u16string_view()
                                           : pattern.substr(0, separator);
    platform::FileFinder finder;
    platform::FindData entry;
    platform::Win32Error result = finder.First(Narrow(pattern), entry);
    for (; result == platform::kSuccess && context.stopFlag == 0; result = finder.Next(entry)) {
        if (entry.name == "." || entry.name == "..")
            continue;
        if ((entry.attributes & platform::kFileAttributeReparsePoint) != 0)
            continue;
        WalkEntry(context, folder, entry, parent, ancestors);
    }
}

/// Adds an item's length of real clusters to the zone holding each of its extents.
void ReserveExtents(const VolumeContext& context, const Item& item, const std::uint64_t end[3],
                    std::uint64_t reserved[3]) {
    std::uint64_t vcn = 0;
    for (const Extent* extent = item.extents.get(); extent != nullptr;
         extent = extent->next.get()) {
        const std::uint64_t length = extent->nextVcn - vcn;
        vcn = extent->nextVcn;
        if (extent->lcn == kVirtualLcn)
            continue;
        const std::uint64_t lcn = static_cast<std::uint64_t>(extent->lcn);
        if (IsReserved(context, lcn))
            continue;
        for (int zone = 0; zone < 3; ++zone) {
            if (lcn < end[zone]) {
                reserved[zone] += length;
                break;
            }
        }
    }
}

bool CountsAsMovable(const VolumeContext& context, const Item& item) {
    if (!IsMovable(item))
        return false;
    return item.isDirectory == 0 || context.dirMoveFailures <= kMaxDirMoveFailures;
}

} // namespace

bool MaintainsAccessTimes() noexcept {
    platform::RegKey key;
    if (platform::RegOpenKey(platform::kHkeyLocalMachine,
                             "SYSTEM\\CurrentControlSet\\Control\\FileSystem", platform::kKeyRead,
                             key) != platform::kSuccess)
        return true;
    std::uint8_t data[4] = {};
    std::uint32_t size = sizeof data;
    if (platform::RegQueryValueRaw(key, "NtfsDisableLastAccessUpdate", nullptr, data, &size) !=
        platform::kSuccess)
        return true;
    const std::uint32_t value = std::uint32_t{data[0]} | (std::uint32_t{data[1]} << 8) |
                                (std::uint32_t{data[2]} << 16) | (std::uint32_t{data[3]} << 24);
    return value != 1;
}

void DefragStart(std::u16string_view target, EngineAction action, const FinishedHook* onFinished,
                 ProtocolState* protocol) noexcept {
    WriteLogLine("DefragStart.1");
    // The context owns a tree and a volume handle; it lives on the heap, not on the stack of
    // this call.
    std::unique_ptr<VolumeContext> owned(new (std::nothrow) VolumeContext);
    if (owned) {
        VolumeContext& context = *owned;
        context.action = action;
        context.stopFlag = 0;
        context.protocol = protocol;
        WriteLogLine("DefragStart.2");
        // The mask lists are fixed tables of this program; nothing to build.
        context.spaceHogsOn = 1;
        WriteLogLine("DefragStart.3");
        context.useAccessTime = MaintainsAccessTimes() ? 1 : 0;
        WriteLogLine("DefragStart.4");

        if (OpenVolume(context, target)) {
            if (context.stopFlag == 0)
                AnalyzeVolume(context);
            if (action == EngineAction::Defragment && context.stopFlag == 0) {
                VolumeMoveTarget target(context);
                MoveRun run{context, target};
                RunMovePasses(run);
            }
            if (onFinished != nullptr && *onFinished)
                (*onFinished)(context.tree);
            CloseVolume(context);
            context.tree.Free();
        }
    }
    WriteLogLine("DefragStart.5");
    WriteLogLine("DefragStart.END");
}

void ClassifyItem(VolumeContext& context, Item& item, std::uint64_t now) noexcept {
    const bool defragment = context.action == EngineAction::Defragment;
    BuildItemPaths(item, context.volumePath, defragment);
    if (!defragment)
        return; // the analyze action sets no marks

    if (!MatchMask(item.path, context.scopeMask) && !MatchMask(item.shortPath, context.scopeMask))
        item.excluded = 1;
    if (item.excluded == 0 && EqualsAnyName(item.name, ControlFileNames()))
        item.excluded = 1;
    if (item.excluded == 0 && item.isDirectory == 0) {
        if (item.size > kSpaceHogBytes)
            item.spaceHog = 1;
        else if (context.useAccessTime == 1 && item.accessed + kSpaceHogAge < now)
            item.spaceHog = 1;
        else if (context.spaceHogsOn != 0 && (MatchesAnyMask(item.path, SpaceHogMasks()) ||
                                              MatchesAnyMask(item.shortPath, SpaceHogMasks())))
            item.spaceHog = 1;
    }
    if (MatchesAnyMask(item.path, UnmovableMasks()) || EqualsAnyName(item.name, UnmovableNames()))
        item.unmovable = 1;
}

void AnalyzeVolume(VolumeContext& context) noexcept {
    WriteLogLine("AnalyzeVolume.1");
    const std::uint64_t now = platform::CurrentFileTime();
    WriteLogLine("AnalyzeVolume.2");
    const bool ntfs = AnalyzeNtfsVolume(context);
    WriteLogLine("AnalyzeVolume.3");
    if (!ntfs && context.stopFlag == 0) {
        const bool fat = AnalyzeFatVolume(context);
        if (!fat && context.stopFlag == 0)
            WalkDirectory(context, context.scopeMask, nullptr);
    }
    WriteLogLine("AnalyzeVolume.4");
    WriteLogLine("AnalyzeVolume.5");
    for (Item* item = context.tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        if (TestStop(context))
            break;
        ClassifyItem(context, *item, now);
    }
    ComputeZones(context);
}

void WalkDirectory(VolumeContext& context, std::u16string_view pattern, Item* parent) noexcept {
    try {
        std::vector<std::int64_t> ancestors;
        Walk(context, pattern, parent, ancestors);
    } catch (const std::bad_alloc&) {
        // What was inserted stays; the rest of the walk is lost with the memory.
    }
}

platform::Win32Error OpenItem(const Item& item, platform::ItemHandle& handle) noexcept {
    try {
        const std::string path = "\\\\?\\" + Narrow(item.path.View());
        return item.isDirectory != 0 ? handle.OpenDirectory(path) : handle.OpenFile(path);
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
}

bool ReadExtents(Item& item, platform::ItemHandle& handle) noexcept {
    item.extents.reset();
    item.clusters = 0;
    if (item.created == 0 && item.accessed == 0 && item.written == 0) {
        platform::FileInformation information;
        if (handle.GetInformation(information) == platform::kSuccess) {
            item.created = information.creationTime;
            item.accessed = information.lastAccessTime;
            item.written = information.lastWriteTime;
        }
    }
    ExtentAppender appender(item.extents);
    platform::RetrievalPointers answer;
    std::uint64_t vcn = 0; // the VCN after the last run appended
    for (int call = 0; call < kMaxRetrievalCalls; ++call) {
        const platform::Win32Error result =
            handle.GetRetrievalPointers(vcn, kRetrievalOutputBytes, answer);
        if (result == platform::kErrorHandleEof)
            return true;
        if (result != platform::kSuccess && result != platform::kErrorMoreData)
            return false;
        for (const platform::RetrievalExtent& run : answer.extents) {
            if (!appender.Append(run.lcn, run.nextVcn))
                return false;
            if (run.lcn != kVirtualLcn && run.nextVcn > vcn)
                item.clusters += run.nextVcn - vcn;
            vcn = run.nextVcn;
        }
        if (result == platform::kSuccess)
            return true;
        if (answer.extents.empty())
            return false; // more data promised, none given: no progress is possible
    }
    return false;
}

void ComputeZones(VolumeContext& context) noexcept {
    std::uint64_t sums[3] = {0, 0, 0};
    for (const Item* item = context.tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        if (CountsAsMovable(context, *item))
            sums[static_cast<int>(ClassOf(*item))] += item->clusters;
    }
    const std::uint64_t slack =
        static_cast<std::uint64_t>(static_cast<double>(context.totalClusters) / 100.0);
    std::uint64_t reserved[3] = {0, 0, 0};
    std::uint64_t end[3] = {0, 0, 0};
    for (int iteration = 0; iteration < 10; ++iteration) {
        const std::uint64_t end0 = sums[0] + slack + reserved[0];
        const std::uint64_t end1 = end0 + sums[1] + slack + reserved[1];
        const std::uint64_t end2 = end1 + sums[2] + reserved[2];
        if (iteration > 0 && end0 == end[0] && end1 == end[1] && end2 == end[2])
            break;
        end[0] = end0;
        end[1] = end1;
        end[2] = end2;
        reserved[0] = reserved[1] = reserved[2] = 0;
        for (const ReservedRange* range :
             {&context.mftRange, &context.mftZoneRange, &context.mftMirrorRange}) {
            if (range->end <= range->start)
                continue; // a zero range reserves nothing
            const std::uint64_t length = range->end - range->start;
            for (int zone = 0; zone < 3; ++zone) {
                if (range->start < end[zone]) {
                    reserved[zone] += length;
                    break;
                }
            }
        }
        for (const Item* item = context.tree.First(); item != nullptr;
             item = ItemTree::Next(item)) {
            if (!CountsAsMovable(context, *item))
                ReserveExtents(context, *item, end, reserved);
        }
    }
    context.zoneStart[0] = 0;
    context.zoneStart[1] = end[0];
    context.zoneStart[2] = end[1];
    context.zoneEnd = end[2];
}

} // namespace zendrel
