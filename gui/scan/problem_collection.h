// The problems of one scan, in the order they were found, keyed by the identifier each had
// when it was added. The scan clears it, the admission gate adds to it, the repair reads and
// removes from it, the results report lists it.
#pragma once

#include "gui/scan/problem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lmx {

/// A problem held by the collection; the holder of a reference keeps it alive after removal.
using ProblemRef = std::shared_ptr<Problem>;

class classProblemCollection {
public:
    /// Adds the problem under its uid as it is now. When that key is present the earlier
    /// problem stays, the new one is not added, and the run log gets the error line of place
    /// "classProblemCollection.Add, UID: " + uid.
    void Add(ProblemRef problem) noexcept;

    int32_t Count() const noexcept { return static_cast<int32_t>(pItems.size()); }

    /// Removes every problem (the last first).
    void Clear() noexcept;

    /// The problem at 1-based position index in insertion order; null outside 1 to Count.
    ProblemRef Problem(int32_t index) const noexcept;

    /// The problem added under this key; null when there is none.
    ProblemRef ProblemByUID(std::string_view uid) const noexcept;

    /// Removes the problem added under this key; a missing key is ignored.
    void RemoveByUID(std::string_view uid) noexcept;

private:
    struct Item {
        std::string key;
        ProblemRef problem;
    };
    /// Insertion order.
    std::vector<Item> pItems;
    /// Key -> problem, for lookups by identifier.
    std::unordered_map<std::string, ProblemRef> byKey_;
};

/// The one collection of the program, alive until exit.
classProblemCollection& ProblemCollection() noexcept;

} // namespace lmx
