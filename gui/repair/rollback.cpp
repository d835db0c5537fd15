// The rollback store (first cut: the interface, filled in by the following commits).
#include "gui/repair/rollback.h"

namespace lmx {

bool classRegValue::Load(uint32_t, std::string_view, std::string_view, RegistryView) noexcept {
    return false;
}
std::string classRegValue::SectionLines() const {
    return {};
}
bool classRegValue::LoadFromSection(const RollbackSection&) noexcept {
    return false;
}
bool classRegValue::WriteToRegistry() const noexcept {
    return false;
}
uint32_t classRegValue::value_dword() const noexcept {
    return 0;
}

void classOneRollback::Init(int32_t, int32_t, int32_t, uint32_t, std::string_view, std::string_view,
                            RegistryView) noexcept {}
std::string classOneRollback::SectionText() const {
    return {};
}
bool classOneRollback::LoadFromFile(const RollbackDocument&, int32_t, int32_t) noexcept {
    return false;
}
bool classOneRollback::Restore() const noexcept {
    return false;
}

void classSetOfRollbacks::InitNew(int32_t) noexcept {}
bool classSetOfRollbacks::Load(const RollbackDocument&, int32_t, bool) noexcept {
    return false;
}
bool classSetOfRollbacks::IsThisMyKey(std::string_view) const noexcept {
    return false;
}
std::string classSetOfRollbacks::HeaderLines() const {
    return {};
}

classRoollback::classRoollback() noexcept = default;
classRoollback::~classRoollback() = default;
bool classRoollback::NewSet() noexcept {
    return false;
}
bool classRoollback::AddItemRegistryValue(uint32_t, std::string_view, std::string_view,
                                          RegistryView) noexcept {
    return false;
}
void classRoollback::FinishSet() noexcept {}
bool classRoollback::RestoreSet(std::string_view) noexcept {
    return false;
}
void classRoollback::Reload() noexcept {}
bool classRoollback::LoadHeaders() noexcept {
    return false;
}
bool classRoollback::SaveAllSets() noexcept {
    return false;
}
bool classRoollback::AppendText(const std::string&) noexcept {
    return false;
}

classRoollback& Roollback() noexcept {
    static classRoollback store;
    return store;
}

} // namespace lmx
