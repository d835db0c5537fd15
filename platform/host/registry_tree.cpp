// Only the emulation of Windows on a Wine prefix lives in platform/host: here the in-memory
// tree of one registry file.
#include "platform/host/registry_tree.h"

#include <algorithm>

namespace platform::host {
namespace {

bool FoldedLess(std::u16string_view a, std::u16string_view b) {
    return CompareFolded(a, b) < 0;
}

} // namespace

char16_t FoldUnit(char16_t c) {
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 0x50);
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x100 && c <= 0x17E && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
        // Latin Extended-A pairs: the upper case is even up to U+0137, odd from U+0139 to
        // U+0148, even again up to U+0177 and odd from U+0179.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        const bool isUpper = oddUpper ? (c % 2 == 1) : (c % 2 == 0);
        return isUpper ? static_cast<char16_t>(c + 1) : c;
    }
    return c;
}

int CompareFolded(std::u16string_view a, std::u16string_view b) noexcept {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        const char16_t foldedA = FoldUnit(a[i]);
        const char16_t foldedB = FoldUnit(b[i]);
        if (foldedA != foldedB)
            return foldedA < foldedB ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::u16string FoldName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& unit : folded)
        unit = FoldUnit(unit);
    return folded;
}

RegNode::RegNode(std::u16string name, RegNode* parent) : name_(std::move(name)), parent_(parent) {}

RegNode* RegNode::FindChild(std::u16string_view name) const {
    auto it = std::lower_bound(children_.begin(), children_.end(), name,
                               [](const std::unique_ptr<RegNode>& node, std::u16string_view key) {
                                   return FoldedLess(node->name_, key);
                               });
    if (it != children_.end() && CompareFolded((*it)->name_, name) == 0)
        return it->get();
    return nullptr;
}

RegNode* RegNode::GetOrAddChild(std::u16string_view name, bool* created) {
    // Files list keys in order, so most additions go to the end.
    auto it = children_.end();
    if (!children_.empty() && !FoldedLess(children_.back()->name_, name)) {
        it = std::lower_bound(children_.begin(), children_.end(), name,
                              [](const std::unique_ptr<RegNode>& node, std::u16string_view key) {
                                  return FoldedLess(node->name_, key);
                              });
        if (it != children_.end() && CompareFolded((*it)->name_, name) == 0) {
            if (created)
                *created = false;
            return it->get();
        }
    }
    auto node = std::make_unique<RegNode>(std::u16string(name), this);
    RegNode* raw = node.get();
    children_.insert(it, std::move(node));
    if (created)
        *created = true;
    return raw;
}

void RegNode::RemoveChild(const RegNode* child) {
    auto it =
        std::find_if(children_.begin(), children_.end(),
                     [child](const std::unique_ptr<RegNode>& node) { return node.get() == child; });
    if (it != children_.end())
        children_.erase(it);
}

namespace {

/// The first value not ordered before name.
template <typename Values> auto LowerBoundValue(Values& values, std::u16string_view name) {
    return std::lower_bound(values.begin(), values.end(), name,
                            [](const RegValueEntry& value, std::u16string_view key) {
                                return FoldedLess(value.name, key);
                            });
}

} // namespace

const RegValueEntry* RegNode::FindValue(std::u16string_view name) const {
    auto it = LowerBoundValue(values_, name);
    if (it != values_.end() && CompareFolded(it->name, name) == 0)
        return &*it;
    return nullptr;
}

void RegNode::SetValue(std::u16string name, uint32_t type, std::vector<uint8_t> data) {
    auto it = values_.end();
    if (!values_.empty() && !FoldedLess(values_.back().name, name)) {
        it = LowerBoundValue(values_, name);
        if (it != values_.end() && CompareFolded(it->name, name) == 0) {
            it->type = type;
            it->data = std::move(data);
            return;
        }
    }
    values_.insert(it, RegValueEntry{std::move(name), type, std::move(data)});
}

void RegNode::SetValues(std::vector<WineRegValue>&& values) {
    if (values.empty())
        return;
    values_.reserve(values_.size() + values.size());
    for (WineRegValue& value : values)
        values_.push_back(RegValueEntry{std::move(value.name), value.type, std::move(value.data)});
    std::stable_sort(
        values_.begin(), values_.end(),
        [](const RegValueEntry& a, const RegValueEntry& b) { return FoldedLess(a.name, b.name); });
    // Of a run of equal names the first keeps its spelling and takes the last one's data.
    auto kept = values_.begin();
    for (auto it = values_.begin() + 1; it != values_.end(); ++it) {
        if (CompareFolded(kept->name, it->name) == 0) {
            kept->type = it->type;
            kept->data = std::move(it->data);
        } else if (++kept != it) {
            *kept = std::move(*it);
        }
    }
    values_.erase(kept + 1, values_.end());
}

bool RegNode::RemoveValue(std::u16string_view name) {
    auto it = LowerBoundValue(values_, name);
    if (it == values_.end() || CompareFolded(it->name, name) != 0)
        return false;
    values_.erase(it);
    return true;
}

std::unique_ptr<RegNode> BuildRegistryTree(WineRegFile&& file, uint64_t unknownTime) {
    auto root = std::make_unique<RegNode>(std::u16string(), nullptr);
    root->modified = unknownTime;
    // Keys come in depth-first order: the nodes of the previous key's path are reused for the
    // components the next key shares with it.
    std::vector<std::pair<std::u16string_view, RegNode*>> previous;
    for (WineRegKey& key : file.keys) {
        RegNode* node = root.get();
        size_t depth = 0;
        size_t start = 0;
        const std::u16string_view path = key.path;
        while (start < path.size()) {
            size_t end = path.find(u'\\', start);
            if (end == std::u16string_view::npos)
                end = path.size();
            const std::u16string_view component = path.substr(start, end - start);
            start = end + 1;
            if (component.empty())
                continue;
            if (depth < previous.size() && previous[depth].first == component) {
                node = previous[depth].second;
            } else {
                previous.resize(depth);
                bool created = false;
                node = node->GetOrAddChild(component, &created);
                if (created)
                    node->modified = unknownTime;
                previous.emplace_back(component, node);
            }
            ++depth;
        }
        previous.resize(depth);
        if (key.modified != 0)
            node->modified = key.modified;
        if (key.className)
            node->className = std::make_unique<std::u16string>(std::move(*key.className));
        node->isLink = node->isLink || key.isLink;
        node->SetValues(std::move(key.values));
    }
    return root;
}

namespace {

void SerializeNode(const RegNode& node, std::string& path, std::string& out, bool isRoot) {
    const bool write = isRoot ? (!node.Values().empty() || node.className)
                              : (!node.Values().empty() || node.Children().empty() ||
                                 node.className || node.isLink);
    if (write) {
        AppendKeyHeader(out, path, node.modified, node.className.get(), node.isLink);
        for (const RegValueEntry& value : node.Values())
            AppendValue(out, value.name, value.type, value.data);
    }
    for (const std::unique_ptr<RegNode>& child : node.Children()) {
        const size_t length = path.size();
        if (!isRoot)
            path += "\\\\";
        AppendEscapedKeyName(path, child->Name());
        SerializeNode(*child, path, out, false);
        path.resize(length);
    }
}

} // namespace

std::string SerializeRegistryTree(const RegNode& root, const std::vector<std::string>& header,
                                  size_t sizeHint) {
    std::string out;
    out.reserve(sizeHint + sizeHint / 8 + 4096);
    for (const std::string& line : header) {
        out += line;
        out += '\n';
    }
    std::string path;
    SerializeNode(root, path, out, true);
    return out;
}

} // namespace platform::host
