// The items of the scan plan, held compactly. The plan of a large machine holds hundreds of
// thousands of items whose paths share long beginnings ("Software\Vendor\App\..."), so an item
// keeps only its own last name and a reference to what its path continues: the starting path
// of the walk that planned it, a folder on the way, or an earlier item (the key whose subkeys
// it is). Names live in large text blocks and items in fixed-size records in large chunks, so
// planning allocates only every few thousand items and an item takes 16 bytes beside its name.
// A whole structPathToScan is made on demand, with the texts it had before.
#pragma once

#include "gui/scan/scan_item.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lmx {

class PlanStore {
public:
    /// What a path continues: a path node (a walk's start or a folder on the way) or an item.
    using PathRef = uint32_t;

    /// The fields that the items of one walk share.
    struct Group {
        int32_t id = 0;
        int32_t itemType = kItemRegistry;
        int32_t registryKey = 0;
        std::string_view testFunction; ///< a text that lives as long as the program
        RegistryView registryView = RegistryView::kNone;
        bool operator==(const Group&) const = default;
    };

    /// How an item's fields come from its name and what it continues.
    enum class Form : uint8_t {
        kKey,          ///< registryPath: the continued path + "\" + name
        kValue,        ///< registryPath: the continued path; registryValueName: the name
        kFile,         ///< fileName: the continued path + "\" + name
        kFolderItself, ///< fileName: the continued path itself (a walk's folder)
    };

    /// The reference of a walk's starting path, stored whole.
    PathRef AddStart(std::string_view path);
    /// The reference of a folder below a path, which is walked but not itself an item.
    PathRef AddFolder(PathRef parent, std::string_view name);
    /// Appends an item of a group (AddGroup) and answers the reference its path goes on from:
    /// the continued path + "\" + name, for every form but kFolderItself.
    PathRef AddItem(uint16_t group, PathRef continued, std::string_view name, Form form);
    /// The number of a group of shared fields, reusing an equal one.
    uint16_t AddGroup(const Group& group);

    /// The path of a reference, as the walk that planned it opened or listed it.
    void PathOf(PathRef ref, std::string& path) const;

    size_t Size() const noexcept { return size_; }
    /// Fills item with the fields of item number index (0-based, below Size()).
    void Fill(size_t index, structPathToScan& item) const;
    int32_t IdOf(size_t index) const noexcept { return groups_[ItemAt(index).group].id; }
    /// The last name of item index (its key, value or file name; empty for kFolderItself).
    std::string_view NameOf(size_t index) const noexcept;

    /// Removes the items from first on whose name drop answers true, keeping the order. Only
    /// for items no later item continues (those of a walk of one level).
    template <typename Predicate> void DropFrom(size_t first, Predicate drop) {
        size_t kept = first;
        for (size_t i = first; i < size_; ++i) {
            if (!drop(NameOf(i)))
                ItemAt(kept++) = ItemAt(i);
        }
        Truncate(kept);
    }

    /// Gives every byte back.
    void Clear() noexcept;
    /// The bytes the store holds (blocks, chunks and tables).
    size_t Bytes() const noexcept;

private:
    struct Text {
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    struct Item {
        PathRef continued;
        Text name;
        uint16_t group;
        Form form;
    };
    static_assert(sizeof(Item) == 16, "an item takes 16 bytes beside its name");
    struct Node {
        PathRef parent; ///< kNoParent for a walk's start
        Text name;
    };

    static constexpr PathRef kNodeFlag = 0x8000'0000u;
    static constexpr PathRef kNoParent = 0xFFFF'FFFFu;
    static constexpr size_t kItemsPerChunk = 1u << 16;
    static constexpr size_t kBlockShift = 20;
    static constexpr size_t kBlockBytes = size_t{1} << kBlockShift;

    Item& ItemAt(size_t index) noexcept {
        return chunks_[index / kItemsPerChunk][index % kItemsPerChunk];
    }
    const Item& ItemAt(size_t index) const noexcept {
        return chunks_[index / kItemsPerChunk][index % kItemsPerChunk];
    }
    Text Store(std::string_view text);
    std::string_view View(Text text) const noexcept {
        if (text.length == 0)
            return {};
        return {slots_[text.offset >> kBlockShift] + (text.offset & (kBlockBytes - 1)),
                text.length};
    }
    void Truncate(size_t size) noexcept;

    std::vector<std::unique_ptr<Item[]>> chunks_;
    size_t size_ = 0;
    std::vector<Node> nodes_;
    std::vector<Group> groups_;
    /// Text blocks; a text never spans two blocks unless it is longer than one, and then it
    /// gets blocks of its own, one slot per block size.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<char*> slots_;
    size_t blockBytes_ = 0;
    uint64_t textEnd_ = 0; ///< offset of the next free byte
    /// Scratch of PathOf: the names on the way up.
    mutable std::vector<Text> way_;
};

} // namespace lmx
