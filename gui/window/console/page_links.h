// The links of the main page as the console lists them. The companion renders "index.htm"
// into the tools folder; the console window cannot show it, so it lists the page's links (text
// and address) for the user to choose one by number. The page is read with libxml2's HTML
// parser, which recovers from any markup: a page that is not HTML or is cut short gives the
// links it has, never a failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lmx::console {

/// One link of the page.
struct PageLink {
    /// The link's visible text, UTF-8, its white space collapsed to single blanks and trimmed.
    std::string text;
    /// The "href" as the page wrote it (entities resolved), UTF-8.
    std::string address;

    bool operator==(const PageLink&) const = default;
};

/// A page larger than this is not read: a page of the companion is a few kilobytes.
inline constexpr uint64_t kMaxPageBytes = 4 * 1024 * 1024;

/// The links of a page, in document order: every "a" element with an "href". The bytes are
/// taken as UTF-8 when they are valid UTF-8, else in the encoding the page declares.
std::vector<PageLink> ListPageLinks(std::string_view html);

/// The links of the page file at a Windows path. A page that cannot be read, or is larger than
/// kMaxPageBytes, writes a run-log warning and gives no links.
std::vector<PageLink> ReadPageLinks(const std::string& path) noexcept;

} // namespace lmx::console
