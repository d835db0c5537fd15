// Fuzz target of the INI reader and writer: the input is the bytes of an INI file. Checks that
// parsing never fails, that a rewrite reads back as exactly what was read (and holds nothing
// that cannot be read), that a value written or deleted changes that entry alone, and that a
// read never gives more than its buffer holds.
#include "platform/host/ini_document.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

using namespace platform::host::ini;

Document ParseBytes(const std::string& bytes, Damage* damage) {
    return Parse(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), damage);
}

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Damage damage;
    const Document read = Parse(std::span(data, size), &damage);
    (void)damage.Describe();

    Damage again;
    const Document reread = ParseBytes(Serialize(read), &again);
    Check(reread == read);
    Check(!again.Any());

    // A choice of section and entry taken from the input itself.
    const size_t pick = size == 0 ? 0 : data[size / 2];
    const Section& section = read.sections[pick % read.sections.size()];
    for (uint32_t buffer : {0u, 1u, 2u, 3u, 7u, 2048u}) {
        for (const Entry& entry : section.entries) {
            const std::u16string text =
                ReadString(&read, section.name, entry.key, u"\"d\"", buffer);
            Check(buffer == 0 ? text.empty() : text.size() < buffer);
        }
    }
    for (const std::u16string& name : SectionNames(read))
        (void)KeyNames(read, name);

    // Changes through the functions against the same change made by hand.
    const Section* first = FindSection(read, section.name);
    Check(first != nullptr);
    const size_t sectionIndex = static_cast<size_t>(first - read.sections.data());
    if (!first->entries.empty()) {
        const Entry& chosen = first->entries[pick % first->entries.size()];
        const Entry* target = FindEntry(*first, chosen.key);
        Check(target != nullptr);
        const size_t entryIndex = static_cast<size_t>(target - first->entries.data());

        Document written = read;
        const bool changed = SetValue(written, section.name, chosen.key, u"fuzz value");
        Document expected = read;
        expected.sections[sectionIndex].entries[entryIndex].value = u"fuzz value";
        Check(changed == (target->value != u"fuzz value"));
        Check(ParseBytes(Serialize(written), nullptr) == expected);

        Document deleted = read;
        Check(DeleteKey(deleted, section.name, chosen.key));
        expected = read;
        auto& entries = expected.sections[sectionIndex].entries;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(entryIndex));
        Check(ParseBytes(Serialize(deleted), nullptr) == expected);
    }
    if (first->hasHeader) {
        Document deleted = read;
        Check(DeleteSection(deleted, section.name));
        Document expected = read;
        expected.sections.erase(expected.sections.begin() +
                                static_cast<std::ptrdiff_t>(sectionIndex));
        Check(ParseBytes(Serialize(deleted), nullptr) == expected);
    }
    return 0;
}
