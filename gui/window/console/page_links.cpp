// Listing the links of the main page with libxml2's HTML parser.
#include "gui/window/console/page_links.h"

#include "gui/core/failure.h"
#include "gui/core/logs.h"
#include "platform/files.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <memory>
#include <new>

namespace lmx::console {
namespace {

// Deleters that release the parsed document and the strings libxml2 allocates on every return
// path, exceptions included.
struct DocumentFree {
    void operator()(xmlDoc* document) const noexcept { xmlFreeDoc(document); }
};
struct XmlTextFree {
    void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlTextFree>;

// Checks only the byte structure. The lead byte gives the sequence length (1 to 4), and each
// following byte must have the form 10xxxxxx. A sequence cut short by the end of the input fails.
// For example, "C3 A9": 0xC3 >> 5 is 6, so the length is 2, and 0xA9 & 0xC0 is 0x80, so the
// sequence is valid.
bool IsValidUtf8(std::string_view bytes) noexcept {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // Length 0 marks a stray continuation byte or a lead byte of 0xF8 or above, and makes the
        // whole input count as not UTF-8.
        size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

/// White space collapsed to single blanks, none at either end.
std::string Collapsed(const char* text) {
    std::string out;
    bool blank = false;
    for (const char* p = text; *p != '\0'; ++p) {
        const bool space = *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f';
        if (space) {
            // A blank is remembered only once text has been copied, so leading space is dropped. A
            // blank at the end is never emitted, so trailing space goes too. For example, "  a \n
            // b " becomes "a b".
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += *p;
    }
    return out;
}

std::string AsString(const XmlText& text) {
    // A null result, such as a node with no content, becomes an empty string.
    return text ? std::string(reinterpret_cast<const char*>(text.get())) : std::string();
}

// Walks the tree without recursion, so a page nested a million deep cannot exhaust the stack.
void CollectLinks(xmlNode* root, std::vector<PageLink>& links) {
    xmlNode* node = root;
    while (node != nullptr) {
        bool descend = true;
        if (node->type == XML_ELEMENT_NODE &&
            xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>("a")) == 0) {
            XmlText href(xmlGetProp(node, reinterpret_cast<const xmlChar*>("href")));
            if (href) {
                XmlText content(xmlNodeGetContent(node));
                links.push_back({Collapsed(AsString(content).c_str()), AsString(href)});
                descend = false; // a link inside a link is not one the user can click
            }
        }
        if (descend && node->children != nullptr) {
            node = node->children;
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling. It stops at root, so the walk
        // never leaves the subtree it was given.
        while (node != nullptr && node != root && node->next == nullptr)
            node = node->parent;
        if (node == nullptr || node == root)
            break;
        node = node->next;
    }
}

} // namespace

std::vector<PageLink> ListPageLinks(std::string_view html) {
    std::vector<PageLink> links;
    // Empty or oversized input gives no links. The size limit also keeps the cast to int below in
    // range.
    if (html.empty() || html.size() > kMaxPageBytes)
        return links;
    // Recovers from broken markup without reporting it, never fetches from the network, and adds
    // no implied html or body elements.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                        HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED;
    const std::unique_ptr<xmlDoc, DocumentFree> document(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr,
                       IsValidUtf8(html) ? "UTF-8" : nullptr, options));
    if (!document)
        return links;
    // CollectLinks stays inside the subtree of its root, so each top-level node is walked in turn.
    for (xmlNode* node = document->children; node != nullptr; node = node->next)
        CollectLinks(node, links);
    return links;
}

std::vector<PageLink> ReadPageLinks(const std::string& path) noexcept {
    try {
        platform::File file;
        uint64_t size = 0;
        // The size is read only after the open succeeded; either failure gives one warning.
        platform::Win32Error error = platform::OpenForReading(path, file);
        if (error == platform::kSuccess)
            error = file.Size(size);
        if (error != platform::kSuccess) {
            LogWarning("page cannot be read: " + path + ", error " + std::to_string(error));
            return {};
        }
        if (size > kMaxPageBytes) {
            LogWarning("page too large to list its links: " + path + ", " + std::to_string(size) +
                       " bytes");
            return {};
        }
        std::string html(static_cast<size_t>(size), '\0');
        size_t filled = 0;
        // Reads until the buffer is full or a read returns nothing. A file shorter than its
        // reported size is cut to what arrived.
        while (filled < html.size()) {
            uint32_t got = 0;
            error =
                file.Read(html.data() + filled, static_cast<uint32_t>(html.size() - filled), got);
            if (error != platform::kSuccess) {
                LogWarning("page cannot be read: " + path + ", error " + std::to_string(error));
                return {};
            }
            if (got == 0)
                break;
            filled += got;
        }
        html.resize(filled);
        return ListPageLinks(html);
    } catch (const std::bad_alloc&) {
        LogError("ReadPageLinks", OwnFailure(kFailureOutOfMemory));
        return {};
    }
}

} // namespace lmx::console
