// Fuzz target of MatchMask: the input is a name and a mask in UTF-16LE, split at the first
// 0x0A 0x00 unit pair (a line feed); without one the mask is empty. Checks that the matcher
// agrees with plain backtracking wherever that finishes within a step budget, and that a name
// matches itself as a mask.
#include "defrag/masks.h"
#include "tests/defrag/reference_match_mask.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

using zendrel::BacktrackingMatcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units;
    for (std::size_t k = 0; k + 1 < size; k += 2) {
        units.push_back(static_cast<char16_t>(data[k] | (data[k + 1] << 8)));
    }
    const std::size_t split = units.find(u'\n');
    const std::u16string_view all(units);
    const std::u16string_view name = all.substr(0, split);
    const std::u16string_view mask =
        split == std::u16string_view::npos ? std::u16string_view() : all.substr(split + 1);

    const bool matched = zendrel::MatchMask(name, mask);
    const std::optional<bool> expected = BacktrackingMatcher(name, mask, 5000).Match();
    if (expected && *expected != matched) {
        std::abort();
    }
    if (!zendrel::MatchMask(name, name) || !zendrel::MatchMask(mask, mask)) {
        std::abort();
    }
    return 0;
}
