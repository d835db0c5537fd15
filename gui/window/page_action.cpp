// Taking a page address apart into its action and arguments.
#include "gui/window/page_action.h"
#include "gui/core/text_util.h"

namespace lmx {
namespace {

// The page trims spaces only: a tab is part of an argument.
std::string_view TrimSpaces(std::string_view text) noexcept {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

const std::string& PageAction::Part(size_t n) const noexcept {
    static const std::string kNone;
    return n >= 1 && n <= parts.size() ? parts[n - 1] : kNone;
}

std::optional<PageAction> ParsePageAction(std::string_view address) {
    if (!address.starts_with(kActionPrefix))
        return std::nullopt;
    const std::string_view body = address.substr(kActionPrefix.size());
    PageAction parsed;
    for (size_t start = 0;;) {
        const size_t colon = body.find(':', start);
        parsed.parts.emplace_back(TrimSpaces(body.substr(start, colon - start)));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    parsed.action = UpperAscii(parsed.parts.front());
    // The arguments begin one character behind the action as the page wrote it.
    const size_t argumentsAt = parsed.parts.front().size() + 1;
    if (argumentsAt < body.size())
        parsed.rest = std::string(body.substr(argumentsAt));
    return parsed;
}

} // namespace lmx
