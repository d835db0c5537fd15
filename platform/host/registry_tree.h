// The registry of one Wine registry file held in memory: a tree of keys with sorted children
// and values, read from the file's text and written back to it.
//
// The tree is compact, because a large machine's registry has hundreds of thousands of keys:
// every key is a fixed record in blocks that never move (so a RegNode* stays valid until its key
// is deleted or the tree is re-read), and names, value data and the lists of children and values
// live in a few large arenas that records point into by offset. A list that grows moves to the
// end of its arena; what it leaves behind is reclaimed when the file is read again.
//
// Views handed out (names, value data, the lists of children and values) point into the arenas:
// they stay valid until the tree is next changed.
//
// Once written, the tree also knows where each key's text lies in the file it wrote, and every
// change marks the key it touched, so that the next write formats only the keys that changed
// (a file of 50 MB changes by a few hundred bytes for one value).
#pragma once

#include "platform/host/wine_registry_format.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::host {

/// A name folded for comparison without regard to case. Wine orders keys and values by their
/// lower-case form (so "_x" comes before "A"); Windows itself orders keys by their upper-case
/// form. The host follows Wine, whose files it shares.
std::u16string FoldName(std::u16string_view name);
char16_t FoldUnit(char16_t unit);
/// Compares two names by their folded forms (<0, 0, >0), folding as it goes: the tree keeps
/// only the spelling of each name.
int CompareFolded(std::u16string_view a, std::u16string_view b) noexcept;

class RegNode;
class RegTreeStore;

/// The bytes of a value as the tree holds them.
class ValueBytes {
public:
    using value_type = uint8_t;
    using iterator = const uint8_t*;
    using const_iterator = const uint8_t*;

    ValueBytes() = default;
    ValueBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t* begin() const { return data_; }
    const uint8_t* end() const { return data_ + size_; }
    uint8_t operator[](size_t index) const { return data_[index]; }
    uint8_t at(size_t index) const;
    operator std::span<const uint8_t>() const { return {data_, size_}; }
    std::vector<uint8_t> ToVector() const { return {begin(), end()}; }

    friend bool operator==(const ValueBytes& a, const std::vector<uint8_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

/// A value of a key.
struct RegValueEntry {
    std::u16string_view name;
    uint32_t type = 0;
    ValueBytes data;
};

/// A value as the store keeps it: offsets into the arenas.
struct RegValueRecord {
    uint32_t nameOffset = 0;
    uint32_t nameLength = 0;
    uint32_t type = 0;
    uint32_t dataOffset = 0;
    uint32_t dataSize = 0;
};

/// The values of a key, sorted by folded name.
class RegValueList {
public:
    class Iterator {
    public:
        using value_type = RegValueEntry;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const RegTreeStore* store, const RegValueRecord* at) : store_(store), at_(at) {}
        RegValueEntry operator*() const;
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        const RegTreeStore* store_ = nullptr;
        const RegValueRecord* at_ = nullptr;
    };

    RegValueList(const RegTreeStore* store, const RegValueRecord* first, size_t count)
        : store_(store), first_(first), count_(count) {}
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    RegValueEntry operator[](size_t index) const { return *Iterator(store_, first_ + index); }
    Iterator begin() const { return {store_, first_}; }
    Iterator end() const { return {store_, first_ + count_}; }

private:
    const RegTreeStore* store_;
    const RegValueRecord* first_;
    size_t count_;
};

/// The beginning of a folded name packed into one number, so that numbers compare as the
/// names do wherever they differ (a shorter name is padded with zeros, which come before every
/// unit); equal numbers say nothing, and the names must be compared.
uint64_t FoldedHead(std::u16string_view name) noexcept;

/// A child in a key's list of children, with the head of its name: a search decides most
/// steps on the heads alone, without reading names from the arena.
struct RegChildRef {
    static RegChildRef Of(RegNode* child);

    RegNode* node;
    uint64_t head;
    RegNode* get() const { return node; }
    RegNode* operator->() const { return node; }
    RegNode& operator*() const { return *node; }
};
/// The subkeys of a key, sorted by folded name.
using RegChildList = std::span<const RegChildRef>;

/// A key: a fixed record of the store.
class RegNode {
public:
    RegNode() : nameLength_(0), hasClass_(false), ownsStore_(false), isLink(false) {}
    RegNode(const RegNode&) = delete;
    RegNode& operator=(const RegNode&) = delete;
    ~RegNode();

    std::u16string_view Name() const;
    std::u16string Folded() const { return FoldName(Name()); }
    RegNode* Parent() const { return parent_; }

    RegChildList Children() const;
    RegValueList Values() const;

    /// The child with this name (compared folded), or null.
    RegNode* FindChild(std::u16string_view name) const;
    /// The child with this name, created (in order) when missing.
    RegNode* GetOrAddChild(std::u16string_view name, bool* created = nullptr);
    /// Removes a child with everything below it.
    void RemoveChild(const RegNode* child);

    /// The value with this name (compared folded), or none.
    std::optional<RegValueEntry> FindValue(std::u16string_view name) const;
    /// Sets (adds or replaces) a value; a value of that name keeps its spelling.
    void SetValue(std::u16string_view name, uint32_t type, std::span<const uint8_t> data);
    /// Removes a value; false when there is none of that name.
    bool RemoveValue(std::u16string_view name);

    /// The key's class, when it has one.
    std::optional<std::u16string_view> ClassName() const;
    void SetClassName(std::u16string_view className);

    /// The FILETIME of the key's last change.
    uint64_t Modified() const { return modified_; }
    void SetModified(uint64_t fileTime);

private:
    friend class RegTreeStore;
    friend class RegTreeBuilder;
    friend class RegFileWriter;

    RegTreeStore* store_ = nullptr;
    RegNode* parent_ = nullptr;
    uint64_t modified_ = 0;
    uint32_t nameOffset_ = 0;
    uint32_t childrenOffset_ = 0;
    uint32_t childCount_ = 0;
    uint32_t valuesOffset_ = 0;
    uint32_t valueCount_ = 0;
    uint32_t nameLength_ : 29;
    uint32_t hasClass_ : 1;
    uint32_t ownsStore_ : 1; // the root owns the store of its tree

public:
    bool isLink : 1; ///< Wine's #link: the value "SymbolicLinkValue" names the target. Set
                     ///< only while a file is read.
};

/// Reads a registry file's text straight into a new tree. Keys listed twice are merged (a
/// later value of the same name wins), as Wine merges them. Keys without a time get
/// unknownTime. header receives the file's header lines, problems the lines that could not be
/// read (see ReadWineRegistry).
std::unique_ptr<RegNode> LoadRegistryTree(std::string_view text, uint64_t unknownTime,
                                          std::vector<std::string>* header,
                                          std::vector<WineRegProblem>* problems);
/// The same, reading the text piece by piece (sizeHint: the text's size when known).
std::unique_ptr<RegNode> LoadRegistryTree(WineRegTextSource& source, size_t sizeHint,
                                          uint64_t unknownTime, std::vector<std::string>* header,
                                          std::vector<WineRegProblem>* problems);

/// Builds a tree from a parsed file, as LoadRegistryTree builds it from the file's text.
std::unique_ptr<RegNode> BuildRegistryTree(WineRegFile&& file, uint64_t unknownTime);

/// Writes the tree as Wine writes its registry files: the header, then in depth-first order
/// every key that has values, has no subkeys, has a class or is a link.
/// sizeHint: the expected size of the text (the file's last size), to allocate once.
std::string SerializeRegistryTree(const RegNode& root, const std::vector<std::string>& header,
                                  size_t sizeHint = 0);

/// The next file of a tree as pieces in order: text formatted now, and ranges of the file
/// planned before, to be copied as they stand.
struct RegFilePlan {
    struct Piece {
        bool copy = false;   ///< A range of the previous file; else a range of text.
        uint64_t offset = 0; ///< In the previous file, or in text.
        uint64_t length = 0;
    };
    std::string text;
    std::vector<Piece> pieces;
    uint64_t size = 0; ///< Of the whole file.
};

/// Plans the file SerializeRegistryTree writes, formatting only what changed. The first plan
/// formats every key; the tree then keeps where each key's text lies in the planned file, and
/// the next plan copies every key that did not change since from that file. So the previous
/// plan's file must be what the next plan copies from: when it was not written, or was
/// replaced by another, call ForgetRegistryText first. sizeHint as for SerializeRegistryTree.
RegFilePlan PlanRegistryFile(RegNode& root, const std::vector<std::string>& header,
                             size_t sizeHint = 0);
/// Forgets the text of the previous plan: the next plan formats every key.
void ForgetRegistryText(RegNode& root);
/// The file a plan stands for, given the file planned before it.
std::string AssembleRegistryFile(const RegFilePlan& plan, std::string_view previous);

/// The folded form of "Wow6432Node".
inline constexpr std::u16string_view kWow6432NodeFolded = u"wow6432node";
/// The value of a link key that names its target.
inline constexpr std::u16string_view kSymbolicLinkValueFolded = u"symboliclinkvalue";

} // namespace platform::host
