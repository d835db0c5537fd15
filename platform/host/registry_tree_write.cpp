// Only the emulation of Windows on a Wine prefix lives in platform/host: here the writing of a
// registry tree as the text of Wine's registry file, whole or as the pieces that changed.
#include "platform/host/registry_tree.h"

#include "platform/host/registry_tree_store.h"

#include <limits>

namespace platform::host {
namespace {

/// Whether Wine writes a section for the key: the root only for values or a class, any other
/// key also when it has no subkeys (so that an empty key survives) or is a link.
bool WritesSection(const RegNode& node, bool isRoot) {
    const bool hasContent = !node.Values().empty() || node.ClassName().has_value();
    return isRoot ? hasContent : (hasContent || node.Children().empty() || node.isLink);
}

void AppendSection(const RegNode& node, std::string_view path, std::string& out) {
    AppendKeyHeader(out, path, node.Modified(), node.ClassName(), node.isLink);
    for (const RegValueEntry& value : node.Values())
        AppendValue(out, value.name, value.type, value.data);
}

void AppendChildPath(std::string& path, const RegNode& child, bool parentIsRoot) {
    if (!parentIsRoot)
        path += "\\\\";
    AppendEscapedKeyName(path, child.Name());
}

void SerializeNode(const RegNode& node, std::string& path, std::string& out, bool isRoot) {
    if (WritesSection(node, isRoot))
        AppendSection(node, path, out);
    for (const RegChildRef& child : node.Children()) {
        const size_t length = path.size();
        AppendChildPath(path, *child, isRoot);
        SerializeNode(*child, path, out, false);
        path.resize(length);
    }
}

void AppendHeader(const std::vector<std::string>& header, std::string& out) {
    for (const std::string& line : header) {
        out += line;
        out += '\n';
    }
}

} // namespace

std::string SerializeRegistryTree(const RegNode& root, const std::vector<std::string>& header,
                                  size_t sizeHint) {
    std::string out;
    out.reserve(sizeHint + sizeHint / 8 + 4096);
    AppendHeader(header, out);
    std::string path;
    SerializeNode(root, path, out, true);
    return out;
}

/// Plans a file: walks down only into keys marked as changed, copies the text of every other
/// key from the previous file, and notes where each key's text lies in the new one.
class RegFileWriter {
public:
    RegFileWriter(RegTreeStore& store, RegFilePlan& plan) : store_(store), plan_(plan) {}

    static RegTreeStore& StoreOf(RegNode& root) { return *root.store_; }

    void Header(const std::vector<std::string>& header) {
        const size_t start = plan_.text.size();
        AppendHeader(header, plan_.text);
        AddText(start);
    }

    /// Writes a key and everything below it. oldParentStart: where the parent's text began in
    /// the previous file, when that is known; newParentStart: where it begins in the new one.
    void Key(RegNode& node, bool isRoot, std::optional<uint64_t> oldParentStart,
             uint64_t newParentStart) {
        RegTextSpan& span = store_.SpanOf(&node);
        std::optional<uint64_t> oldStart;
        if (oldParentStart && (span.flags & RegTextSpan::kKnown))
            oldStart = *oldParentStart + span.start;
        const uint64_t newStart = plan_.size;
        if (oldStart && span.Unchanged()) {
            Copy(*oldStart, span.length);
        } else {
            if (oldStart && !(span.flags & RegTextSpan::kOwnChanged)) {
                Copy(*oldStart, span.ownLength);
            } else {
                const size_t start = plan_.text.size();
                if (WritesSection(node, isRoot))
                    AppendSection(node, path_, plan_.text);
                span.ownLength = static_cast<uint32_t>(plan_.text.size() - start);
                AddText(start);
            }
            for (const RegChildRef& child : node.Children()) {
                const size_t length = path_.size();
                // An unchanged child is copied whole and needs no path.
                if (!oldStart || !store_.SpanOf(child.node).Unchanged())
                    AppendChildPath(path_, *child, isRoot);
                Key(*child, false, oldStart, newStart);
                path_.resize(length);
            }
            span.length = static_cast<uint32_t>(plan_.size - newStart);
            span.flags = RegTextSpan::kKnown;
        }
        span.start = static_cast<uint32_t>(newStart - newParentStart);
    }

private:
    /// Adds the text appended to plan_.text since start as a piece.
    void AddText(size_t start) {
        const uint64_t length = plan_.text.size() - start;
        if (length == 0)
            return;
        if (!plan_.pieces.empty() && !plan_.pieces.back().copy)
            plan_.pieces.back().length += length; // the text pieces follow each other
        else
            plan_.pieces.push_back({false, start, length});
        plan_.size += length;
    }
    void Copy(uint64_t offset, uint64_t length) {
        if (length == 0)
            return;
        RegFilePlan::Piece* last = plan_.pieces.empty() ? nullptr : &plan_.pieces.back();
        if (last && last->copy && last->offset + last->length == offset)
            last->length += length; // neighbours in the previous file are copied at once
        else
            plan_.pieces.push_back({true, offset, length});
        plan_.size += length;
    }

    RegTreeStore& store_;
    RegFilePlan& plan_;
    std::string path_;
};

RegFilePlan PlanRegistryFile(RegNode& root, const std::vector<std::string>& header,
                             size_t sizeHint) {
    RegTreeStore& store = RegFileWriter::StoreOf(root);
    RegFilePlan plan;
    const bool known = store.TextKnown();
    if (!known)
        plan.text.reserve(sizeHint + sizeHint / 8 + 4096);
    store.PrepareSpans();
    RegFileWriter writer(store, plan);
    writer.Header(header);
    writer.Key(root, true, known ? std::optional<uint64_t>(0) : std::nullopt, 0);
    // Offsets are kept in 32 bits: the text of a larger file is not kept.
    if (plan.size > std::numeric_limits<uint32_t>::max())
        store.ForgetText();
    return plan;
}

void ForgetRegistryText(RegNode& root) {
    RegFileWriter::StoreOf(root).ForgetText();
}

std::string AssembleRegistryFile(const RegFilePlan& plan, std::string_view previous) {
    std::string out;
    out.reserve(plan.size);
    for (const RegFilePlan::Piece& piece : plan.pieces) {
        const std::string_view from = piece.copy ? previous : std::string_view(plan.text);
        out += from.substr(piece.offset, piece.length);
    }
    return out;
}

} // namespace platform::host
