// Wildcard masks of zendrel: the matcher and the fixed lists that decide which items a run may
// touch, which it must never move and which it treats as rarely needed.
#pragma once

#include "defrag/item_tree.h"

#include <span>
#include <string_view>

namespace zendrel {

/// Matches a name (an item's path or name) against a mask. "?" matches any one character, "*"
/// any run of characters including none; every other character matches itself, the letters A
/// to Z without regard to case (no other letter is folded). A "*" in the name facing a "*" in
/// the mask is taken as that same character, not as the start of a run, so "a***" does not
/// match "a**" and "a**" does not match "a*". Each name position is tried at most once after
/// each "*" of the mask, so the time stays within name length x mask length.
bool MatchMask(std::u16string_view name, std::u16string_view mask) noexcept;
/// As above; none as name or mask matches nothing.
bool MatchMask(const WideText& name, std::u16string_view mask) noexcept;
bool MatchMask(const WideText& name, const WideText& mask) noexcept;

/// An ordered list of fixed masks or names.
using MaskList = std::span<const std::u16string_view>;

/// The 52 masks of rarely needed files, in the order they are tried (drive letters as "?").
MaskList SpaceHogMasks() noexcept;
/// The 5 masks of files that boot loaders and disk encryption find by position.
MaskList UnmovableMasks() noexcept;
/// Names of items that are never moved: "$BadClus" and "$BadClus:$Bad:$DATA".
MaskList UnmovableNames() noexcept;
/// Names of the defragmenter's own control files, which a run never touches.
MaskList ControlFileNames() noexcept;
/// The NTFS master file table, which may stay in the reserved MFT range.
inline constexpr std::u16string_view kMftMask = u"?:\\$MFT";

/// Whether `name` matches any mask of the list; none matches nothing.
bool MatchesAnyMask(const WideText& name, MaskList masks) noexcept;
/// Whether `name` as a whole equals one of `names` without regard to case (A to Z); none
/// equals nothing.
bool EqualsAnyName(const WideText& name, MaskList names) noexcept;

/// The mask of the items a run for `target` may touch: for a target of two or three characters
/// (a drive such as C: or C:\) the lower-cased drive letter followed by ":\*"; for any other
/// target without "*" the target followed by "*" (so a file's companions and streams are in
/// scope too); a target holding "*" unchanged. None when memory runs out.
WideText ScopeMask(std::u16string_view target) noexcept;

} // namespace zendrel
