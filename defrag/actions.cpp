// The analyze and defragment actions: which volume to look at, the result lines, and the
// "Progress" value during a defragmentation.
#include "defrag/actions.h"

#include "defrag/item_tree.h"
#include "defrag/log.h"

namespace zendrel {
namespace {

/// The result lines of one analysis; it grows as needed, so no line is ever dropped.
constexpr size_t kResultsTextReserve = 30000;

std::u16string Decimal(uint64_t value) {
    std::u16string digits;
    for (char c : std::to_string(value))
        digits += static_cast<char16_t>(c);
    return digits;
}

} // namespace

std::u16string CommonVolume(const std::vector<std::u16string>& listedFiles) {
    if (listedFiles.empty())
        return {};
    const std::u16string_view volume = std::u16string_view(listedFiles.front()).substr(0, 2);
    for (const std::u16string& path : listedFiles) {
        if (!EqualsIgnoreCaseAZ(std::u16string_view(path).substr(0, 2), volume))
            return {};
    }
    return std::u16string(volume);
}

void CollectResults(const ItemTree& tree, const std::vector<std::u16string>& listedFiles,
                    std::u16string& resultsText) {
    for (const Item* item = tree.First(); item != nullptr; item = ItemTree::Next(item)) {
        if (!item->path)
            continue;
        const std::u16string_view path = item->path.View();
        for (const std::u16string& listed : listedFiles) {
            if (!EqualsIgnoreCaseAZ(path, listed))
                continue;
            resultsText += Decimal(FragmentCount(*item));
            resultsText += u',';
            resultsText += path;
            resultsText += u'\n';
        }
    }
}

int RunAnalyzeAction(ProtocolState& state, const Engine& engine) noexcept {
    const std::u16string volume = CommonVolume(state.ListedFiles);
    ConsoleMessage(state, "Analyzing volume %s...\n", volume);

    std::u16string resultsText;
    resultsText.reserve(kResultsTextReserve);
    const FinishedHook collector = [&](const ItemTree& tree) {
        CollectResults(tree, state.ListedFiles, resultsText);
    };
    // Files on several volumes leave no target: nothing is analysed.
    if (engine && !volume.empty())
        engine(volume, EngineMode::kAnalyze, &collector);

    WriteResultsFile(resultsText);
    return 1;
}

int RunDefragmentAction(ProtocolState& state, const Engine& engine) noexcept {
    WriteProgress(0);
    int k = 0;
    for (const std::u16string& path : state.ListedFiles) {
        ++k;
        ConsoleMessage(state, "Defragmenting: %s\n", path);
        WriteProgress(k);
        if (engine)
            engine(path, EngineMode::kDefragment, nullptr);
    }
    WriteProgress(-1);
    return 1;
}

} // namespace zendrel
