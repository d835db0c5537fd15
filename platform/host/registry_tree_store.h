// The store behind a registry tree (registry_tree.h), shared by the code that reads a file into
// it and the code that writes it out: the arenas, the key records and, once the tree has been
// written, where each key's text lies in the file written last.
#pragma once

#include "platform/host/registry_tree.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::host {

/// Where a key's text lies in the file last written from its tree. Offsets are relative to
/// the start of the parent's text, so that a part of the file copied unchanged to another
/// place needs only its top key's offset changed.
struct RegTextSpan {
    static constexpr uint8_t kKnown = 1;          // the offsets describe the file last written
    static constexpr uint8_t kOwnChanged = 2;     // the key's own section must be formatted
    static constexpr uint8_t kSubtreeChanged = 4; // the key or something below it changed

    uint32_t start = 0;     ///< From the start of the parent's text (for the root: the file).
    uint32_t ownLength = 0; ///< The key's own section (0 when it has none).
    uint32_t length = 0;    ///< The key's section and the sections of every key below it.
    uint8_t flags = 0;

    bool Unchanged() const { return (flags & (kKnown | kOwnChanged | kSubtreeChanged)) == kKnown; }
};

/// The arenas and node blocks of one tree.
class RegTreeStore {
public:
    static constexpr size_t kBlockShift = 10;
    static constexpr size_t kBlockSize = size_t(1) << kBlockShift;
    static constexpr size_t kMaxNameLength = (size_t(1) << 29) - 1;

    std::vector<char16_t> names; // key names, value names and classes
    std::vector<uint8_t> bytes;  // value data
    std::vector<RegValueRecord> values;
    std::vector<RegChildRef> children;
    std::unordered_map<const RegNode*, std::pair<uint32_t, uint32_t>> classes; // few keys have one

    std::u16string_view Text(uint32_t offset, uint32_t length) const {
        return {names.data() + offset, length};
    }

    uint32_t AddName(std::u16string_view name) {
        if (name.size() > kMaxNameLength)
            throw std::bad_alloc();
        return Append(names, name.data(), name.size());
    }
    uint32_t AddBytes(std::span<const uint8_t> data) {
        return Append(bytes, data.data(), data.size());
    }

    /// A fresh record for a key below parent (not yet listed among its children).
    RegNode* NewNode(RegNode* parent, std::u16string_view name) {
        const uint32_t nameOffset = AddName(name);
        RegNode* node;
        if (!freeNodes_.empty()) {
            node = freeNodes_.back();
            freeNodes_.pop_back();
        } else {
            if ((used_ >> kBlockShift) == blocks_.size()) {
                blocks_.push_back(std::make_unique<RegNode[]>(kBlockSize));
                const std::pair<uintptr_t, size_t> block{
                    reinterpret_cast<uintptr_t>(blocks_.back().get()), blocks_.size() - 1};
                blockOrder_.insert(std::upper_bound(blockOrder_.begin(), blockOrder_.end(), block),
                                   block);
            }
            node = NodeAt(used_++);
        }
        node->store_ = this;
        node->parent_ = parent;
        node->nameOffset_ = nameOffset;
        node->nameLength_ = static_cast<uint32_t>(name.size()) & kMaxNameLength;
        return node;
    }

    /// Gives a removed key's record back (its arenas' space is reclaimed at the next read).
    void FreeNode(RegNode* node) {
        if (node->hasClass_)
            classes.erase(node);
        if (textKnown_ && IndexOf(node) < spans_.size())
            spans_[IndexOf(node)] = {}; // a record used again has no text yet
        node->parent_ = nullptr;
        node->childCount_ = node->valueCount_ = 0;
        node->hasClass_ = false;
        node->isLink = false;
        node->modified_ = 0;
        freeNodes_.push_back(node);
    }

    /// A root owning a new, empty store.
    static std::unique_ptr<RegNode> NewTree(uint64_t modified) {
        static_assert(sizeof(RegNode) <= 48, "a key record stays small");
        auto root = std::make_unique<RegNode>();
        root->store_ = new RegTreeStore;
        root->ownsStore_ = true;
        root->modified_ = modified;
        return root;
    }

    /// Records in creation order (while a tree is being read, none is freed).
    size_t NodeCount() const { return used_; }
    RegNode* NodeAt(size_t index) const {
        return &blocks_[index >> kBlockShift][index & (kBlockSize - 1)];
    }

    // The text of the file last written. Until the tree is first written nothing is kept
    // (a tree that is only read costs nothing more); from then on every change marks its key
    // and the keys above it, so that the next write formats only what changed.

    bool TextKnown() const { return textKnown_; }
    /// The span of a key (sized for every record; call PrepareSpans after adding keys).
    RegTextSpan& SpanOf(const RegNode* node) {
        return node->ownsStore_ ? rootSpan_ : spans_[IndexOf(node)];
    }
    /// Sizes the table for every record and makes the text known from here on.
    void PrepareSpans() {
        spans_.resize(used_);
        textKnown_ = true;
    }
    /// Marks a key whose own section changed (its values, time, class, or whether it has
    /// subkeys), and the keys above it.
    void NoteChange(const RegNode* node) {
        if (!textKnown_)
            return;
        PrepareSpans();
        SpanOf(node).flags |= RegTextSpan::kOwnChanged;
        // A key marked as changed below has every key above it marked too.
        for (; node; node = node->parent_) {
            RegTextSpan& span = SpanOf(node);
            if (span.flags & RegTextSpan::kSubtreeChanged)
                break;
            span.flags |= RegTextSpan::kSubtreeChanged;
        }
    }
    /// Forgets the text: the next write formats every key.
    void ForgetText() {
        spans_.clear();
        spans_.shrink_to_fit();
        rootSpan_ = {};
        textKnown_ = false;
    }

    /// Makes room for one more entry at position in a list [offset, offset + count) of arena;
    /// a list that does not end the arena moves to its end first. Answers the list's offset.
    template <typename T>
    static uint32_t InsertAt(std::vector<T>& arena, uint32_t offset, uint32_t count,
                             uint32_t position, const T& entry) {
        if (count == 0 || size_t(offset) + count != arena.size()) {
            const size_t moved = arena.size();
            CheckOffset(moved + count + 1);
            arena.reserve(std::max(arena.size() + count + 1, arena.size() * 3 / 2));
            for (uint32_t i = 0; i < count; ++i) // no reallocation: capacity was reserved
                arena.push_back(arena[offset + i]);
            offset = static_cast<uint32_t>(moved);
        } else {
            CheckOffset(arena.size() + 1);
        }
        arena.insert(arena.begin() + offset + position, entry);
        return offset;
    }

    /// Removes one entry of a list; the arena shrinks when the list ends it.
    template <typename T>
    static void EraseAt(std::vector<T>& arena, uint32_t offset, uint32_t count, uint32_t position) {
        std::copy(arena.begin() + offset + position + 1, arena.begin() + offset + count,
                  arena.begin() + offset + position);
        if (size_t(offset) + count == arena.size())
            arena.pop_back();
    }

    static void CheckOffset(size_t size) {
        if (size > std::numeric_limits<uint32_t>::max())
            throw std::bad_alloc();
    }

private:
    template <typename T> static uint32_t Append(std::vector<T>& arena, const T* data, size_t n) {
        const size_t offset = arena.size();
        CheckOffset(offset + n);
        if (n == 0)
            return static_cast<uint32_t>(offset);
        if (data >= arena.data() && data < arena.data() + arena.size()) {
            // The source lives in the arena itself, which may move as it grows.
            const std::vector<T> copy(data, data + n);
            arena.insert(arena.end(), copy.begin(), copy.end());
        } else {
            arena.insert(arena.end(), data, data + n);
        }
        return static_cast<uint32_t>(offset);
    }

    /// The creation index of a record (not the root), found from the block that holds it.
    size_t IndexOf(const RegNode* node) const {
        const uintptr_t address = reinterpret_cast<uintptr_t>(node);
        const auto it = std::upper_bound(blockOrder_.begin(), blockOrder_.end(), address,
                                         [](uintptr_t a, const std::pair<uintptr_t, size_t>& b) {
                                             return a < b.first;
                                         }) -
                        1;
        return (it->second << kBlockShift) + (address - it->first) / sizeof(RegNode);
    }

    std::vector<std::unique_ptr<RegNode[]>> blocks_;
    std::vector<std::pair<uintptr_t, size_t>> blockOrder_; // by address, for IndexOf
    size_t used_ = 0;
    std::vector<RegNode*> freeNodes_;
    std::vector<RegTextSpan> spans_; // by creation index, while the text is known
    RegTextSpan rootSpan_;
    bool textKnown_ = false;
};

} // namespace platform::host
