// Fuzz target of the rollback store's loader: the input is the bytes of "rollback.ini". Checks
// that reading never fails, that the file as the store rewrites it reads back as the same
// sections and keys, and that every item that loads is usable (a known root, a key name) and
// reads back unchanged from the lines the store would write for it.
#include "gui/repair/rollback.h"
#include "gui/repair/rollback_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

using namespace lmx;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

RollbackDocument ParseText(const std::string& text) {
    return RollbackDocument::Parse(
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void CheckRewrite(const RollbackDocument& document) {
    const RollbackDocument again = ParseText(document.Serialize());
    Check(again.encoding == document.encoding);
    Check(again.sections.size() == document.sections.size());
    for (size_t i = 0; i < document.sections.size(); ++i) {
        const RollbackSection& before = document.sections[i];
        const RollbackSection& after = again.sections[i];
        Check(after.name == before.name);
        Check(after.entries.size() == before.entries.size());
        for (size_t k = 0; k < before.entries.size(); ++k) {
            Check(after.entries[k].key == before.entries[k].key);
            Check(after.entries[k].value == before.entries[k].value);
        }
    }
}

void CheckItem(const classOneRollback& item) {
    const classRegValue& value = item.Value();
    Check(!RootKeyName(value.pRegRootKey()).empty());
    Check(!value.pRegKeyName().empty());
    Check(value.HasValue() || value.Data().empty());

    const RollbackDocument written = ParseText("[item_1_1]\r\ntype=1\r\n" + value.SectionLines());
    classOneRollback reread;
    Check(reread.LoadFromFile(written, 1, 1));
    const classRegValue& copy = reread.Value();
    Check(copy.pRegRootKey() == value.pRegRootKey());
    Check(copy.pRegKeyName() == value.pRegKeyName());
    Check(copy.pRegValueName() == value.pRegValueName());
    Check(copy.View() == value.View());
    Check(copy.HasValue() == value.HasValue());
    Check(copy.valueType() == value.valueType());
    Check(copy.Data() == value.Data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const RollbackDocument document = RollbackDocument::Parse(std::span(data, size));
    CheckRewrite(document);

    // The first sets, whatever their headers say.
    for (int32_t n = 1; n <= 4; ++n) {
        classSetOfRollbacks set;
        if (!set.Load(document, n, true))
            continue;
        Check(set.Count() == static_cast<int32_t>(set.Items().size()));
        for (const classOneRollback& item : set.Items()) {
            Check(item.SetIndex() == n);
            CheckItem(item);
        }
    }
    return 0;
}
