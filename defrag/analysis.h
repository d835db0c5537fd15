// The engine's entry and its analysis: one call opens the volume of a target, builds the item
// tree with the best reader available (NTFS metadata, FAT metadata, else a walk of the
// folders), classifies the items and computes the zones each class of items belongs in.
#pragma once

#include "defrag/actions.h"
#include "defrag/volume_context.h"
#include "platform/volume.h"

#include <string_view>

namespace zendrel {

/// Handles one target (a volume such as C: for the analyze action, a listed file for the
/// defragment action): opens its volume, analyses it and calls `onFinished` (when given) while
/// the tree exists. Failures end the call quietly. `protocol` carries the "Stop" request.
void DefragStart(std::u16string_view target, EngineAction action, const FinishedHook* onFinished,
                 ProtocolState* protocol) noexcept;

/// Whether the machine keeps last-access times: false only when "NtfsDisableLastAccessUpdate"
/// under HKLM\SYSTEM\CurrentControlSet\Control\FileSystem reads as the DWORD 1.
bool MaintainsAccessTimes() noexcept;

/// Fills the tree of an opened volume, classifies every item and computes the zones.
void AnalyzeVolume(VolumeContext& context) noexcept;

/// Marks one item as the classification of a defragment run does (scope, control files,
/// space hogs, unmovable); `now` is the current FILETIME. Builds the item's paths first.
void ClassifyItem(VolumeContext& context, Item& item, std::uint64_t now) noexcept;

/// The fallback reader: lists `pattern` (such as c:\*) and every folder below it, and inserts
/// every entry with clusters into the tree. `parent` is the item of the folder, none at the top.
void WalkDirectory(VolumeContext& context, std::u16string_view pattern, Item* parent) noexcept;

/// Opens an item for its extents: a folder with backup semantics, anything else for its
/// attributes only.
platform::Win32Error OpenItem(const Item& item, platform::ItemHandle& handle) noexcept;

/// Replaces the item's extents and clusters with the run list of the open item, and fills its
/// times when it has none. False on any error but the one of an item without clusters.
bool ReadExtents(Item& item, platform::ItemHandle& handle) noexcept;

/// Computes where the zones of directories, ordinary items and space hogs begin and end.
void ComputeZones(VolumeContext& context) noexcept;

} // namespace zendrel
