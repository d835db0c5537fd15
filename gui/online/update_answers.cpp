// The update endpoint's answers.
#include "gui/online/update_answers.h"

#include "gui/core/text_util.h"

namespace lmx {
namespace {

bool IsBlankOrLineEnd(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimAnswer(std::string_view text) noexcept {
    while (!text.empty() && IsBlankOrLineEnd(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankOrLineEnd(text.back()))
        text.remove_suffix(1);
    return text;
}

/// Printable ASCII without blanks: what a download address may hold, so that no answer can
/// smuggle a second line, a NUL or a space into the request.
bool IsUrlCharacter(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f;
}

bool IsSafeHttpsAddress(std::string_view address) noexcept {
    constexpr std::string_view kScheme = "https://";
    if (address.size() > kMaxDownloadAddressLength || !address.starts_with(kScheme))
        return false;
    for (char c : address)
        if (!IsUrlCharacter(c))
            return false;
    const std::string_view rest = address.substr(kScheme.size());
    const size_t hostEnd = rest.find_first_of("/?#");
    const std::string_view host = rest.substr(0, hostEnd);
    // A host is required; user information ("user@host") has no place in the maker's address.
    return !host.empty() && host.find('@') == std::string_view::npos;
}

} // namespace

UpdateAnswer ParseUpdateAnswer(std::string_view answer) {
    UpdateAnswer result;
    result.address = LowerAscii(TrimAnswer(answer));
    const std::string& address = result.address;
    if (address == "0")
        result.kind = UpdateAnswerKind::NoConnection;
    else if (address.starts_with("https:"))
        result.kind =
            IsSafeHttpsAddress(address) ? UpdateAnswerKind::Download : UpdateAnswerKind::Refused;
    else if (address.starts_with("http:"))
        result.kind = UpdateAnswerKind::Refused;
    else
        result.kind = UpdateAnswerKind::NoUpdate;
    return result;
}

int32_t ParseUpdaterLength(std::string_view answer) noexcept {
    const std::string_view digits = TrimAnswer(answer);
    if (digits.empty() || digits.size() > 10)
        return 0;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value > 0 && value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
}

} // namespace lmx
