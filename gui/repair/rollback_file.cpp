// "rollback.ini" as text (first cut: the interface, filled in by the following commits).
#include "gui/repair/rollback_file.h"

namespace lmx {

const std::string* RollbackSection::Find(std::string_view) const noexcept {
    return nullptr;
}
bool RollbackSection::EndsWithKey(std::string_view) const noexcept {
    return false;
}
RollbackDocument RollbackDocument::Parse(std::span<const uint8_t>) {
    return {};
}
bool RollbackDocument::ReadFile(const std::string&, RollbackDocument&) noexcept {
    return false;
}
const RollbackSection* RollbackDocument::Find(std::string_view) const noexcept {
    return nullptr;
}
RollbackSection* RollbackDocument::Find(std::string_view) noexcept {
    return nullptr;
}
std::string RollbackDocument::Serialize() const {
    return {};
}
void RollbackDocument::Index() {}
std::string EncodeForFile(std::string_view text, IniEncoding) {
    return std::string(text);
}
std::string AsciiLower(std::string_view text) {
    return std::string(text);
}
bool AppendToFile(const std::string&, std::string_view) noexcept {
    return false;
}
bool ReplaceFile(const std::string&, std::string_view) noexcept {
    return false;
}
void RecoverFile(const std::string&) noexcept {}

} // namespace lmx
