// Only the emulation of Windows on a Wine prefix lives in platform/host: here the in-memory
// tree of one registry file (its store is in registry_tree_store.h) and the reading of a file
// straight into it.
#include "platform/host/registry_tree.h"

#include "platform/host/registry_tree_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>

namespace platform::host {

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
    size_t i = 0;
    // Names of one key often share long beginnings (class ids): equal units go four at a time.
    for (; i + 4 <= common; i += 4) {
        uint64_t fromA, fromB;
        std::memcpy(&fromA, a.data() + i, sizeof fromA);
        std::memcpy(&fromB, b.data() + i, sizeof fromB);
        if (fromA != fromB)
            break;
    }
    for (; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        const char16_t foldedA = FoldUnit(a[i]);
        const char16_t foldedB = FoldUnit(b[i]);
        if (foldedA != foldedB)
            return foldedA < foldedB ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

uint64_t FoldedHead(std::u16string_view name) noexcept {
    // Eight folded units of a byte each. A unit that needs more than a byte is kept as 0xFF
    // and ends the head (the rest stays zero), so that heads never order two names against
    // the names' own order: names that agree up to such a unit have equal heads.
    uint64_t head = 0;
    size_t i = 0;
    while (i < 8 && i < name.size()) {
        const char16_t unit = FoldUnit(name[i++]);
        head = (head << 8) | (unit < 0xFF ? unit : 0xFF);
        if (unit >= 0xFF)
            break;
    }
    return i == 0 ? 0 : head << (8 * (8 - i));
}

RegChildRef RegChildRef::Of(RegNode* child) {
    return {child, FoldedHead(child->Name())};
}

std::u16string FoldName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& unit : folded)
        unit = FoldUnit(unit);
    return folded;
}

uint8_t ValueBytes::at(size_t index) const {
    if (index >= size_)
        throw std::out_of_range("ValueBytes::at");
    return data_[index];
}

namespace {

std::unique_ptr<RegNode> NewTree(uint64_t modified) {
    return RegTreeStore::NewTree(modified);
}

std::u16string_view NameOf(const RegTreeStore& store, const RegValueRecord& value) {
    return store.Text(value.nameOffset, value.nameLength);
}

} // namespace

RegNode::~RegNode() {
    if (ownsStore_)
        delete store_;
}

RegValueEntry RegValueList::Iterator::operator*() const {
    return {store_->Text(at_->nameOffset, at_->nameLength), at_->type,
            ValueBytes(store_->bytes.data() + at_->dataOffset, at_->dataSize)};
}

std::u16string_view RegNode::Name() const {
    if (!store_)
        return {};
    return store_->Text(nameOffset_, nameLength_);
}

RegChildList RegNode::Children() const {
    if (!store_ || childCount_ == 0)
        return {};
    return {store_->children.data() + childrenOffset_, childCount_};
}

RegValueList RegNode::Values() const {
    if (!store_ || valueCount_ == 0)
        return {store_, nullptr, 0};
    return {store_, store_->values.data() + valuesOffset_, valueCount_};
}

namespace {

/// Orders two children by their names, deciding on the heads where they differ.
bool ChildBefore(const RegChildRef& a, const RegChildRef& b) {
    if (a.head != b.head)
        return a.head < b.head;
    return CompareFolded(a->Name(), b->Name()) < 0;
}

/// The position of the first child not ordered before name (its head: nameHead).
size_t LowerBoundChild(RegChildList children, std::u16string_view name, uint64_t nameHead) {
    return static_cast<size_t>(
        std::lower_bound(children.begin(), children.end(), name,
                         [nameHead](const RegChildRef& child, std::u16string_view key) {
                             if (child.head != nameHead)
                                 return child.head < nameHead;
                             return CompareFolded(child->Name(), key) < 0;
                         }) -
        children.begin());
}

/// Whether the child at a position found by LowerBoundChild has the name.
bool ChildNamed(RegChildList children, size_t at, std::u16string_view name, uint64_t nameHead) {
    return at < children.size() && children[at].head == nameHead &&
           CompareFolded(children[at]->Name(), name) == 0;
}

size_t LowerBoundValue(const RegTreeStore& store, const RegValueRecord* first, size_t count,
                       std::u16string_view name) {
    return static_cast<size_t>(
        std::lower_bound(first, first + count, name,
                         [&store](const RegValueRecord& value, std::u16string_view key) {
                             return CompareFolded(NameOf(store, value), key) < 0;
                         }) -
        first);
}

} // namespace

RegNode* RegNode::FindChild(std::u16string_view name) const {
    const RegChildList children = Children();
    const uint64_t head = FoldedHead(name);
    const size_t at = LowerBoundChild(children, name, head);
    return ChildNamed(children, at, name, head) ? children[at].node : nullptr;
}

RegNode* RegNode::GetOrAddChild(std::u16string_view name, bool* created) {
    const RegChildList children = Children();
    const uint64_t head = FoldedHead(name);
    const size_t at = LowerBoundChild(children, name, head);
    if (ChildNamed(children, at, name, head)) {
        if (created)
            *created = false;
        return children[at].node;
    }
    RegNode* child = store_->NewNode(this, name);
    childrenOffset_ = RegTreeStore::InsertAt(store_->children, childrenOffset_, childCount_,
                                             static_cast<uint32_t>(at), RegChildRef::Of(child));
    ++childCount_;
    store_->NoteChange(this); // a key without values loses its section when it gains a subkey
    if (created)
        *created = true;
    return child;
}

void RegNode::RemoveChild(const RegNode* child) {
    const RegChildList children = Children();
    const auto it = std::find_if(children.begin(), children.end(),
                                 [child](const RegChildRef& ref) { return ref.node == child; });
    if (it == children.end())
        return;
    RegTreeStore::EraseAt(store_->children, childrenOffset_, childCount_,
                          static_cast<uint32_t>(it - children.begin()));
    --childCount_;
    store_->NoteChange(this); // a key without values gains a section when it loses its last
    std::vector<RegNode*> pending{const_cast<RegNode*>(child)};
    while (!pending.empty()) {
        RegNode* node = pending.back();
        pending.pop_back();
        for (const RegChildRef& ref : node->Children())
            pending.push_back(ref.node);
        store_->FreeNode(node);
    }
}

std::optional<RegValueEntry> RegNode::FindValue(std::u16string_view name) const {
    const RegValueList values = Values();
    if (values.empty())
        return std::nullopt;
    const RegValueRecord* first = store_->values.data() + valuesOffset_;
    const size_t at = LowerBoundValue(*store_, first, valueCount_, name);
    if (at < valueCount_ && CompareFolded(NameOf(*store_, first[at]), name) == 0)
        return values[at];
    return std::nullopt;
}

void RegNode::SetValue(std::u16string_view name, uint32_t type, std::span<const uint8_t> data) {
    RegTreeStore& store = *store_;
    store.NoteChange(this);
    const RegValueRecord* first = store.values.data() + valuesOffset_;
    const size_t at = valueCount_ ? LowerBoundValue(store, first, valueCount_, name) : 0;
    if (at < valueCount_ && CompareFolded(NameOf(store, first[at]), name) == 0) {
        RegValueRecord& value = store.values[valuesOffset_ + at];
        if (data.size() <= value.dataSize) {
            // Data that fits is written over the old; no view of it is held across a change.
            if (!data.empty())
                std::memmove(store.bytes.data() + value.dataOffset, data.data(), data.size());
        } else {
            value.dataOffset = store.AddBytes(data);
        }
        value.dataSize = static_cast<uint32_t>(data.size());
        value.type = type;
        return;
    }
    RegValueRecord value;
    value.nameOffset = store.AddName(name);
    value.nameLength = static_cast<uint32_t>(name.size());
    value.type = type;
    value.dataOffset = store.AddBytes(data);
    value.dataSize = static_cast<uint32_t>(data.size());
    valuesOffset_ = RegTreeStore::InsertAt(store.values, valuesOffset_, valueCount_,
                                           static_cast<uint32_t>(at), value);
    ++valueCount_;
}

bool RegNode::RemoveValue(std::u16string_view name) {
    if (valueCount_ == 0)
        return false;
    const RegValueRecord* first = store_->values.data() + valuesOffset_;
    const size_t at = LowerBoundValue(*store_, first, valueCount_, name);
    if (at >= valueCount_ || CompareFolded(NameOf(*store_, first[at]), name) != 0)
        return false;
    RegTreeStore::EraseAt(store_->values, valuesOffset_, valueCount_, static_cast<uint32_t>(at));
    --valueCount_;
    store_->NoteChange(this);
    return true;
}

std::optional<std::u16string_view> RegNode::ClassName() const {
    if (!hasClass_)
        return std::nullopt;
    const auto& [offset, length] = store_->classes.at(this);
    return store_->Text(offset, length);
}

void RegNode::SetClassName(std::u16string_view className) {
    store_->NoteChange(this);
    store_->classes[this] = {store_->AddName(className), static_cast<uint32_t>(className.size())};
    hasClass_ = true;
}

void RegNode::SetModified(uint64_t fileTime) {
    store_->NoteChange(this);
    modified_ = fileTime;
}

/// Reads key sections into a tree. A section's values are gathered in the arenas as they
/// come and sorted once when the section ends. Children are counted while reading and laid
/// out in the arena of children at the end, each key's in one run.
class RegTreeBuilder final : public WineRegSink {
public:
    /// textSize: the size of the file's text, when known, to size the arenas once. Reserved
    /// room that is never written costs address space, not memory.
    RegTreeBuilder(RegNode& root, uint64_t unknownTime, size_t textSize = 0)
        : root_(root), store_(*root.store_), unknownTime_(unknownTime),
          expectedKeys_(textSize / 64) {
        store_.names.reserve(textSize / 2);
        store_.bytes.reserve(textSize);
        store_.values.reserve(textSize / 32);
    }

    void BeginKey(std::u16string_view path, uint64_t modified) override {
        EndKey();
        RegNode* node = &root_;
        size_t depth = 0;
        size_t start = 0;
        while (start < path.size()) {
            size_t end = path.find(u'\\', start);
            if (end == std::u16string_view::npos)
                end = path.size();
            const std::u16string_view component = path.substr(start, end - start);
            start = end + 1;
            if (component.empty())
                continue;
            // Keys come in depth-first order: the keys of the previous path are reused for
            // the components the next path shares with it.
            if (depth < previous_.size() && previous_[depth]->Name() == component) {
                node = previous_[depth];
            } else {
                previous_.resize(depth);
                node = Child(node, component);
                previous_.push_back(node);
            }
            ++depth;
        }
        previous_.resize(depth);
        key_ = node;
        keyModified_ = modified;
        haveClass_ = false;
        keyLink_ = false;
    }
    void KeyTime(uint64_t modified) override { keyModified_ = modified; }
    void KeyClass(std::u16string_view className) override {
        keyClass_ = className; // the view lives only until the next call
        haveClass_ = true;
    }
    void KeyLink() override { keyLink_ = true; }
    void Value(std::u16string_view name, uint32_t type, std::span<const uint8_t> data) override {
        RegValueRecord value;
        value.nameOffset = store_.AddName(name);
        value.nameLength = static_cast<uint32_t>(name.size());
        value.type = type;
        value.dataOffset = store_.AddBytes(data);
        value.dataSize = static_cast<uint32_t>(data.size());
        section_.push_back(value);
    }

    /// Ends the last section and lays out the children.
    void Finish() {
        EndKey();
        lookup_ = {};
        const size_t count = store_.NodeCount();
        RegTreeStore::CheckOffset(count);
        // Children are listed in creation order, each key's in one run.
        uint32_t offset = 0;
        auto place = [&offset](RegNode& node) {
            node.childrenOffset_ = offset;
            offset += node.childCount_;
            node.childCount_ = 0;
        };
        place(root_);
        for (size_t i = 0; i < count; ++i)
            place(*store_.NodeAt(i));
        store_.children.resize(offset);
        for (size_t i = 0; i < count; ++i) {
            RegNode* node = store_.NodeAt(i);
            RegNode& parent = *node->parent_;
            store_.children[parent.childrenOffset_ + parent.childCount_++] = RegChildRef::Of(node);
        }
        auto sortChildren = [this](RegNode& node) {
            if (node.childCount_ < 2)
                return;
            auto first = store_.children.begin() + node.childrenOffset_;
            auto last = first + node.childCount_;
            if (!std::is_sorted(first, last, ChildBefore))
                std::sort(first, last, ChildBefore);
        };
        sortChildren(root_);
        for (size_t i = 0; i < count; ++i)
            sortChildren(*store_.NodeAt(i));
    }

private:
    /// The child of parent with this name, made when missing. While reading, a key's
    /// childrenOffset_ holds the creation index of its last child plus one.
    RegNode* Child(RegNode* parent, std::u16string_view name) {
        if (lookup_.empty() && parent->childCount_ > 0) {
            RegNode* last = store_.NodeAt(parent->childrenOffset_ - 1);
            const int order = CompareFolded(name, last->Name());
            if (order == 0)
                return last;
            if (order < 0)
                StartLookup(); // out of order: from here on every key is looked up
        }
        // A key without children yet has none to find (new keys often come in new branches).
        if (!lookup_.empty() && parent->childCount_ > 0)
            if (RegNode* found = Lookup(parent, name))
                return found;
        const size_t index = store_.NodeCount();
        RegNode* child = store_.NewNode(parent, name);
        child->modified_ = unknownTime_;
        ++parent->childCount_;
        parent->childrenOffset_ = static_cast<uint32_t>(index + 1);
        if (!lookup_.empty())
            Remember(child);
        return child;
    }

    void EndKey() {
        if (!key_)
            return;
        RegNode& key = *key_;
        if (keyModified_ != 0)
            key.modified_ = keyModified_;
        if (haveClass_)
            key.SetClassName(keyClass_);
        key.isLink = key.isLink || keyLink_;
        key_ = nullptr;
        if (section_.empty())
            return;
        if (key.valueCount_ > 0) {
            // The key was listed before: its values join this section's, first.
            const auto first = store_.values.begin() + key.valuesOffset_;
            section_.insert(section_.begin(), first, first + key.valueCount_);
        }
        auto less = [this](const RegValueRecord& a, const RegValueRecord& b) {
            return CompareFolded(NameOf(store_, a), NameOf(store_, b)) < 0;
        };
        if (!std::is_sorted(section_.begin(), section_.end(), less))
            std::stable_sort(section_.begin(), section_.end(), less);
        // Of a run of equal names the first keeps its spelling and takes the last one's data.
        auto kept = section_.begin();
        for (auto it = section_.begin() + 1; it != section_.end(); ++it) {
            if (CompareFolded(NameOf(store_, *kept), NameOf(store_, *it)) == 0) {
                kept->type = it->type;
                kept->dataOffset = it->dataOffset;
                kept->dataSize = it->dataSize;
            } else if (++kept != it) {
                *kept = *it;
            }
        }
        section_.erase(kept + 1, section_.end());
        RegTreeStore::CheckOffset(store_.values.size() + section_.size());
        key.valuesOffset_ = static_cast<uint32_t>(store_.values.size());
        key.valueCount_ = static_cast<uint32_t>(section_.size());
        store_.values.insert(store_.values.end(), section_.begin(), section_.end());
        section_.clear();
    }

    // An open-addressing table of every key by parent and folded name, built only when a
    // file lists keys out of order (Wine writes them in order).
    static size_t HashOf(const RegNode* parent, std::u16string_view name) {
        size_t hash = reinterpret_cast<uintptr_t>(parent) * 0x9E3779B97F4A7C15ULL;
        for (char16_t unit : name)
            hash = (hash ^ FoldUnit(unit)) * 0x100000001B3ULL;
        return hash ^ (hash >> 29);
    }
    void StartLookup() {
        size_t size = 1024;
        while (size < std::max(store_.NodeCount(), expectedKeys_) * 2)
            size *= 2;
        lookup_.assign(size, nullptr);
        lookupUsed_ = 0;
        for (size_t i = 0; i < store_.NodeCount(); ++i)
            Remember(store_.NodeAt(i));
    }
    void Remember(RegNode* node) {
        if ((lookupUsed_ + 1) * 2 > lookup_.size()) {
            std::vector<RegNode*> old(lookup_.size() * 2, nullptr);
            old.swap(lookup_);
            lookupUsed_ = 0;
            for (RegNode* entry : old)
                if (entry)
                    Remember(entry);
        }
        size_t at = HashOf(node->parent_, node->Name()) & (lookup_.size() - 1);
        while (lookup_[at])
            at = (at + 1) & (lookup_.size() - 1);
        lookup_[at] = node;
        ++lookupUsed_;
    }
    RegNode* Lookup(const RegNode* parent, std::u16string_view name) const {
        size_t at = HashOf(parent, name) & (lookup_.size() - 1);
        for (; lookup_[at]; at = (at + 1) & (lookup_.size() - 1)) {
            RegNode* node = lookup_[at];
            if (node->parent_ == parent && CompareFolded(node->Name(), name) == 0)
                return node;
        }
        return nullptr;
    }

    RegNode& root_;
    RegTreeStore& store_;
    uint64_t unknownTime_;
    size_t expectedKeys_;
    std::vector<RegNode*> previous_;
    RegNode* key_ = nullptr;
    uint64_t keyModified_ = 0;
    std::u16string keyClass_;
    bool haveClass_ = false;
    bool keyLink_ = false;
    std::vector<RegValueRecord> section_;
    std::vector<RegNode*> lookup_;
    size_t lookupUsed_ = 0;
};

std::unique_ptr<RegNode> LoadRegistryTree(std::string_view text, uint64_t unknownTime,
                                          std::vector<std::string>* header,
                                          std::vector<WineRegProblem>* problems) {
    std::unique_ptr<RegNode> root = NewTree(unknownTime);
    RegTreeBuilder builder(*root, unknownTime, text.size());
    std::vector<std::string> lines = ReadWineRegistry(text, builder, problems);
    builder.Finish();
    if (header)
        *header = std::move(lines);
    return root;
}

std::unique_ptr<RegNode> LoadRegistryTree(WineRegTextSource& source, size_t sizeHint,
                                          uint64_t unknownTime, std::vector<std::string>* header,
                                          std::vector<WineRegProblem>* problems) {
    std::unique_ptr<RegNode> root = NewTree(unknownTime);
    RegTreeBuilder builder(*root, unknownTime, sizeHint);
    std::vector<std::string> lines = ReadWineRegistry(source, builder, problems);
    builder.Finish();
    if (header)
        *header = std::move(lines);
    return root;
}

std::unique_ptr<RegNode> BuildRegistryTree(WineRegFile&& file, uint64_t unknownTime) {
    std::unique_ptr<RegNode> root = NewTree(unknownTime);
    RegTreeBuilder builder(*root, unknownTime);
    for (const WineRegKey& key : file.keys) {
        builder.BeginKey(key.path, key.modified);
        if (key.className)
            builder.KeyClass(*key.className);
        if (key.isLink)
            builder.KeyLink();
        for (const WineRegValue& value : key.values)
            builder.Value(value.name, value.type, value.data);
    }
    builder.Finish();
    return root;
}

} // namespace platform::host
