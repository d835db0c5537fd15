// The page's command links. A link of the main page whose address starts with "action:" is not
// followed: it names one of the program's commands, "action:" + action + ":" + arguments
// ("action:ROLLBACK_RESTORE:3:", "action:LINK_BLANK:https://example.com:8080/a?b=c:d"). This
// file only takes such an address apart; what each action does is the dispatch's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lmx {

/// The prefix that makes a page address a command.
inline constexpr std::string_view kActionPrefix = "action:";

/// A page address taken apart.
struct PageAction {
    /// The action name (the first part) in upper case.
    std::string action;
    /// Every part behind "action:" split at each ":", trimmed of blanks; empty parts stay in
    /// their place, so parts[0] is the action as written and parts[1] its first argument.
    std::vector<std::string> parts;
    /// The address behind "action:", the action as written (trimmed) and one more character:
    /// the whole argument text with its colons intact (the address of "LINK_BLANK").
    std::string rest;

    /// Part n, counted from 1 as the page counts it (1 is the action); empty when the address
    /// has fewer parts.
    const std::string& Part(size_t n) const noexcept;
};

/// The action of a page address, or nothing when the address does not begin with exactly
/// "action:" (the browser then follows it). Any text is accepted: control characters and NULs
/// stay in the parts as they came.
std::optional<PageAction> ParsePageAction(std::string_view address);

} // namespace lmx
