// The scan plan's compact item store.
#include "gui/scan/plan_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace lmx {

// Copies a text into the block store and returns its offset and length; an empty text gets the
// default Text and takes no space.
PlanStore::Text PlanStore::Store(std::string_view text) {
    if (text.empty())
        return {};
    // textEnd_ is a global offset: the bits above kBlockShift pick the slot and the bits below are
    // the place in that block.
    const uint64_t used = textEnd_ & (kBlockBytes - 1);
    // A new block is needed when there is none yet, when textEnd_ was moved past the last slot
    // (used 0 but not at the start), or when the text would not fit in what is left of the current
    // block.
    if (slots_.empty() || (used == 0 && textEnd_ != 0) || used + text.size() > kBlockBytes) {
        // A new block (several for a text longer than one), starting at a block boundary.
        const size_t count = (text.size() + kBlockBytes - 1) / kBlockBytes;
        // The new block begins just past every existing slot, so unused space at the end of the
        // previous block is given up.
        const uint64_t start = uint64_t{slots_.size()} << kBlockShift;
        // A Text keeps its offset in 32 bits, so the whole store must stay addressable by
        // uint32_t.
        if (start + count * kBlockBytes > std::numeric_limits<uint32_t>::max())
            throw std::bad_alloc();
        // Reserving first means the slot pushes below cannot fail halfway through.
        slots_.reserve(slots_.size() + count);
        // A text longer than one block gets consecutive slots in one allocation, so the single
        // memcpy below can run across them.
        auto block = std::make_unique<char[]>(count * kBlockBytes);
        for (size_t i = 0; i < count; ++i)
            slots_.push_back(block.get() + i * kBlockBytes);
        blocks_.push_back(std::move(block));
        blockBytes_ += count * kBlockBytes;
        textEnd_ = start;
    }
    const Text stored{static_cast<uint32_t>(textEnd_), static_cast<uint32_t>(text.size())};
    std::memcpy(slots_[textEnd_ >> kBlockShift] + (textEnd_ & (kBlockBytes - 1)), text.data(),
                text.size());
    textEnd_ += text.size();
    // A text that filled its blocks exactly leaves the next one to start a new block.
    if ((textEnd_ & (kBlockBytes - 1)) == 0)
        textEnd_ = uint64_t{slots_.size()} << kBlockShift;
    return stored;
}

// Node references carry kNodeFlag, and item references are plain indices, so one PathRef can name
// either kind; the index must stay below the flag bit.
PlanStore::PathRef PlanStore::AddStart(std::string_view path) {
    if (nodes_.size() >= kNodeFlag - 1)
        throw std::bad_alloc();
    nodes_.push_back({kNoParent, Store(path)});
    return kNodeFlag | static_cast<PathRef>(nodes_.size() - 1);
}

PlanStore::PathRef PlanStore::AddFolder(PathRef parent, std::string_view name) {
    if (nodes_.size() >= kNodeFlag - 1)
        throw std::bad_alloc();
    nodes_.push_back({parent, Store(name)});
    return kNodeFlag | static_cast<PathRef>(nodes_.size() - 1);
}

PlanStore::PathRef PlanStore::AddItem(uint16_t group, PathRef continued, std::string_view name,
                                      Form form) {
    if (size_ >= kNodeFlag)
        throw std::bad_alloc();
    // Items live in fixed chunks, so adding a chunk never moves existing items.
    if (size_ == chunks_.size() * kItemsPerChunk) {
        chunks_.reserve(chunks_.size() + 1);
        chunks_.push_back(std::make_unique_for_overwrite<Item[]>(kItemsPerChunk));
    }
    const Text stored = form == Form::kFolderItself ? Text{} : Store(name);
    ItemAt(size_) = {continued, stored, group, form};
    const auto index = static_cast<PathRef>(size_++);
    // A kFolderItself item stores no name and hands back its folder's reference, so later items
    // continue from the folder, not from this item.
    return form == Form::kFolderItself ? continued : index;
}

uint16_t PlanStore::AddGroup(const Group& group) {
    // Equal groups share one index found by a linear search; indices must fit in the item's 16-bit
    // group field.
    const auto found = std::find(groups_.begin(), groups_.end(), group);
    if (found != groups_.end())
        return static_cast<uint16_t>(found - groups_.begin());
    if (groups_.size() > std::numeric_limits<uint16_t>::max())
        throw std::bad_alloc();
    groups_.push_back(group);
    return static_cast<uint16_t>(groups_.size() - 1);
}

// Walks from the reference up through items and nodes, collecting names until a start node, then
// joins them in reverse. For example, start "Software", folder "A" and item "B" give
// "Software\A\B". way_ is a reused buffer.
void PlanStore::PathOf(PathRef ref, std::string& path) const {
    way_.clear();
    std::string_view start;
    for (;;) {
        if ((ref & kNodeFlag) != 0) {
            const Node& node = nodes_[ref & ~kNodeFlag];
            if (node.parent == kNoParent) {
                start = View(node.name);
                break;
            }
            way_.push_back(node.name);
            ref = node.parent;
        } else {
            const Item& item = ItemAt(ref);
            if (item.form != Form::kFolderItself)
                way_.push_back(item.name);
            ref = item.continued;
        }
    }
    path.assign(start);
    for (auto name = way_.rbegin(); name != way_.rend(); ++name) {
        path += '\\';
        path += View(*name);
    }
}

void PlanStore::Fill(size_t index, structPathToScan& item) const {
    const Item& stored = ItemAt(index);
    const Group& group = groups_[stored.group];
    item.id = group.id;
    item.itemType = group.itemType;
    item.registryKey = group.registryKey;
    item.testFunction = group.testFunction;
    item.registryView = group.registryView;
    item.registryPath.clear();
    item.registryValueName.clear();
    item.fileName.clear();
    // The form decides where the name goes: a key's name extends registryPath, a value's name
    // becomes registryValueName, a file's name extends fileName, and a folder item is its path
    // alone.
    switch (stored.form) {
    case Form::kKey:
        PathOf(stored.continued, item.registryPath);
        item.registryPath += '\\';
        item.registryPath += View(stored.name);
        break;
    case Form::kValue:
        PathOf(stored.continued, item.registryPath);
        item.registryValueName.assign(View(stored.name));
        break;
    case Form::kFile:
        PathOf(stored.continued, item.fileName);
        item.fileName += '\\';
        item.fileName += View(stored.name);
        break;
    case Form::kFolderItself:
        PathOf(stored.continued, item.fileName);
        break;
    }
}

std::string_view PlanStore::NameOf(size_t index) const noexcept {
    return View(ItemAt(index).name);
}

// Only items are dropped, and the chunks no longer needed are freed; texts, nodes and groups stay.
void PlanStore::Truncate(size_t size) noexcept {
    size_ = std::min(size, size_);
    const size_t chunks = (size_ + kItemsPerChunk - 1) / kItemsPerChunk;
    while (chunks_.size() > chunks)
        chunks_.pop_back();
}

void PlanStore::Clear() noexcept {
    // Swapping with empty vectors releases their capacity, which clear() would keep.
    std::vector<std::unique_ptr<Item[]>>().swap(chunks_);
    size_ = 0;
    std::vector<Node>().swap(nodes_);
    std::vector<Group>().swap(groups_);
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    std::vector<char*>().swap(slots_);
    blockBytes_ = 0;
    textEnd_ = 0;
    std::vector<Text>().swap(way_);
}

// An estimate of the memory held: item chunks, every vector's capacity, and the text blocks.
size_t PlanStore::Bytes() const noexcept {
    return chunks_.size() * kItemsPerChunk * sizeof(Item) +
           chunks_.capacity() * sizeof(chunks_[0]) + nodes_.capacity() * sizeof(Node) +
           groups_.capacity() * sizeof(Group) + blockBytes_ +
           blocks_.capacity() * sizeof(blocks_[0]) + slots_.capacity() * sizeof(char*) +
           way_.capacity() * sizeof(Text);
}

} // namespace lmx
