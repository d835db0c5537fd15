// The analyze ("/a") and defragment ("/d") actions over the listed files.
#pragma once

#include "defrag/control_files.h"

#include <functional>
#include <string>
#include <string_view>

namespace zendrel {

class ItemTree;

enum class EngineMode { kAnalyze, kDefragment };

/// Called by the engine once at the end of its work on a volume it could open, while the
/// item tree still exists.
using FinishedHook = std::function<void(const ItemTree&)>;

/// The volume engine: analyses (and for kDefragment defragments) one target, a volume such as
/// "C:" or a file path, and calls the hook (when given) at its end.
using Engine =
    std::function<void(std::u16string_view target, EngineMode mode, const FinishedHook* hook)>;

/// The one volume all listed paths share (their first two characters, compared without
/// regard to case), or the empty text when they are on several volumes or there are none.
std::u16string CommonVolume(const std::vector<std::u16string>& listedFiles);

/// Appends one line "count,path\n" for every item of the tree (in tree order) whose long path
/// equals a listed path without regard to case; once per matching listed path.
void CollectResults(const ItemTree& tree, const std::vector<std::u16string>& listedFiles,
                    std::u16string& resultsText);

/// "/a": analyses the listed files' volume and writes "defragrs.txt". Answers 1.
int RunAnalyzeAction(ProtocolState& state, const Engine& engine) noexcept;

/// "/d": defragments the listed files one after the other, reporting "Progress" 0, k before
/// file k, and -1 at the end. Answers 1.
int RunDefragmentAction(ProtocolState& state, const Engine& engine) noexcept;

} // namespace zendrel
