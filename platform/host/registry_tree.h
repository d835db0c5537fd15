// The registry of one Wine registry file held in memory: a tree of keys with sorted children
// and values, built from the file's text and written back to it.
#pragma once

#include "platform/host/wine_registry_format.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::host {

/// A name folded for comparison without regard to case. Wine orders keys and values by their
/// lower-case form (so "_x" comes before "A"); Windows itself orders keys by their upper-case
/// form. The host follows Wine, whose files it shares.
std::u16string FoldName(std::u16string_view name);
char16_t FoldUnit(char16_t unit);
/// Compares two names by their folded forms (<0, 0, >0), folding as it goes: nodes and values
/// keep only their spelling, since a second, folded copy of every name doubled the memory of a
/// large registry.
int CompareFolded(std::u16string_view a, std::u16string_view b) noexcept;

struct RegValueEntry {
    std::u16string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

class RegNode {
public:
    RegNode(std::u16string name, RegNode* parent);

    const std::u16string& Name() const { return name_; }
    std::u16string Folded() const { return FoldName(name_); }
    RegNode* Parent() const { return parent_; }

    const std::vector<std::unique_ptr<RegNode>>& Children() const { return children_; }
    const std::vector<RegValueEntry>& Values() const { return values_; }

    /// The child with this name (compared folded), or null.
    RegNode* FindChild(std::u16string_view name) const;
    /// The child with this name, created (in order) when missing.
    RegNode* GetOrAddChild(std::u16string_view name, bool* created = nullptr);
    /// Removes a child with everything below it.
    void RemoveChild(const RegNode* child);

    /// The value with this name (compared folded), or null.
    const RegValueEntry* FindValue(std::u16string_view name) const;
    /// Sets (adds or replaces) a value; a value of that name keeps its spelling.
    void SetValue(std::u16string name, uint32_t type, std::vector<uint8_t> data);
    /// Removes a value; false when there is none of that name.
    bool RemoveValue(std::u16string_view name);
    /// Sets many values at once, in the order given (a later value of a name wins, an existing
    /// value keeps its spelling): one sort instead of an insertion each, so a key of 100,000
    /// values listed out of order loads in moments.
    void SetValues(std::vector<WineRegValue>&& values);

    uint64_t modified = 0; ///< FILETIME of the last change.
    /// The key's class, when it has one (few keys do: a pointer keeps the others small).
    std::unique_ptr<std::u16string> className;
    bool isLink = false; ///< Wine's #link: the value "SymbolicLinkValue" names the target.

private:
    std::u16string name_;
    RegNode* parent_;
    std::vector<std::unique_ptr<RegNode>> children_; // sorted by folded name
    std::vector<RegValueEntry> values_;              // sorted by folded name
};

/// Builds a tree from a parsed file. Keys listed twice are merged (a later value of the same
/// name wins), as Wine merges them. Keys without a time get unknownTime.
std::unique_ptr<RegNode> BuildRegistryTree(WineRegFile&& file, uint64_t unknownTime);

/// Writes the tree as Wine writes its registry files: the header, then in depth-first order
/// every key that has values, has no subkeys, has a class or is a link.
/// sizeHint: the expected size of the text (the file's last size), to allocate once.
std::string SerializeRegistryTree(const RegNode& root, const std::vector<std::string>& header,
                                  size_t sizeHint = 0);

/// The folded form of "Wow6432Node".
inline constexpr std::u16string_view kWow6432NodeFolded = u"wow6432node";
/// The value of a link key that names its target.
inline constexpr std::u16string_view kSymbolicLinkValueFolded = u"symboliclinkvalue";

} // namespace platform::host
