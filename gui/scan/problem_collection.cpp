// The problems of one scan.
#include "gui/scan/problem_collection.h"

#include "gui/core/failure.h"
#include "gui/core/logs.h"

#include <algorithm>
#include <new>

namespace lmx {

// The key is a reference into the problem's own uid. The braced item copies it before the problem
// is moved in, because braced initializers run left to right. From then on the map's copy of the
// pointer also keeps the problem alive.
void classProblemCollection::Add(ProblemRef problem) noexcept {
    if (!problem)
        return;
    try {
        const std::string& key = problem->uid();
        // Duplicates are judged by the identifier at the time of adding. A later SetPName or
        // SetPKey changes the problem's uid but not the key it is stored under.
        if (byKey_.contains(key)) {
            LogError("classProblemCollection.Add, UID: " + key, OwnFailure(kFailureDuplicateKey));
            return;
        }
        // Room first, so a failed allocation leaves both lists as they were; the room grows
        // by half again each time, so many additions move the list only a few times.
        if (pItems.size() == pItems.capacity())
            pItems.reserve(pItems.size() + pItems.size() / 2 + 16);
        byKey_.emplace(key, problem);
        pItems.push_back({key, std::move(problem)});
    } catch (const std::bad_alloc&) {
        LogError("classProblemCollection.Add", OwnFailure(kFailureOutOfMemory));
    }
}

// Each pass erases the map entry named by the last item's key and then pops that item. The two
// shrink together, and each step is a constant-time removal from the back.
void classProblemCollection::Clear() noexcept {
    while (!pItems.empty()) {
        byKey_.erase(pItems.back().key);
        pItems.pop_back();
    }
}

// Positions are 1-based: index 1 reads pItems[0]. Both 0 and Count() + 1 give null.
ProblemRef classProblemCollection::Problem(int32_t index) const noexcept {
    if (index < 1 || index > Count())
        return nullptr;
    return pItems[static_cast<size_t>(index) - 1].problem;
}

ProblemRef classProblemCollection::ProblemByUID(std::string_view uid) const noexcept {
    try {
        // The map's lookup takes a std::string, so the view is copied first. That copy can fail to
        // allocate, and such a failure answers null.
        const auto found = byKey_.find(std::string(uid));
        return found == byKey_.end() ? nullptr : found->second;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void classProblemCollection::RemoveByUID(std::string_view uid) noexcept {
    try {
        const auto found = byKey_.find(std::string(uid));
        if (found == byKey_.end())
            return;
        byKey_.erase(found);
        // After the map entry is gone, a linear search finds the item with the same key. Erasing
        // it shifts the later items down, so insertion order is kept.
        const auto item = std::find_if(pItems.begin(), pItems.end(),
                                       [&](const Item& entry) { return entry.key == uid; });
        if (item != pItems.end())
            pItems.erase(item);
    } catch (const std::bad_alloc&) {
        LogError("classProblemCollection.RemoveByUID", OwnFailure(kFailureOutOfMemory));
    }
}

classProblemCollection& ProblemCollection() noexcept {
    // A function-local static is built on the first call, and that construction is thread-safe. It
    // lives until the program exits.
    static classProblemCollection collection;
    return collection;
}

} // namespace lmx
