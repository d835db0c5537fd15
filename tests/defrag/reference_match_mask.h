// The matching rules of MatchMask as plain backtracking, the reference the masks test and the
// matcher's fuzz target compare it with.
#pragma once

#include "defrag/masks.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace zendrel {

/// The matching rules as plain backtracking, read step by step: at a "*" facing another
/// character, try the rest of the mask from every remaining position of the name. It takes
/// exponential time on some inputs, so it gives up (no answer) after `budget` tries.
class BacktrackingMatcher {
public:
    BacktrackingMatcher(std::u16string_view name, std::u16string_view mask, long budget)
        : name_(name), mask_(mask), budget_(budget) {}
    std::optional<bool> Match(std::size_t i = 0, std::size_t j = 0) {
        if (--budget_ < 0) {
            return std::nullopt;
        }
        if (mask_.size() - j == 1 && mask_[j] == u'*') {
            return true;
        }
        while (i < name_.size() && j < mask_.size()) {
            if (FoldAZ(name_[i]) == FoldAZ(mask_[j]) || mask_[j] == u'?') {
                ++i;
                ++j;
                continue;
            }
            if (mask_[j] != u'*') {
                return false;
            }
            if (++j == mask_.size()) {
                return true;
            }
            for (; i < name_.size(); ++i) {
                const std::optional<bool> rest = Match(i, j);
                if (!rest || *rest) {
                    return rest;
                }
            }
            return false;
        }
        while (j < mask_.size() && mask_[j] == u'*') {
            ++j;
        }
        return i == name_.size() && j == mask_.size();
    }

private:
    std::u16string_view name_;
    std::u16string_view mask_;
    long budget_;
};

} // namespace zendrel
