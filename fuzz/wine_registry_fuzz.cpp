// Fuzz target of the Wine registry file format: any text is read without crashing, reading it
// straight into a tree gives the same tree as reading it whole first, and what is read writes
// out as a file that reads back without problems and writes out the same again. After changes
// chosen by the input, a write that copies the unchanged keys from the previous file gives the
// same file as formatting every key.
#include "platform/host/registry_tree.h"
#include "platform/host/wine_registry_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace platform::host;

std::string Rewrite(std::string_view text, std::vector<WineRegProblem>* problems) {
    WineRegFile file = ParseWineRegistry(text, problems);
    const std::vector<std::string> header =
        file.header.empty() ? DefaultWineRegistryHeader(u"REGISTRY\\Machine") : file.header;
    const std::unique_ptr<RegNode> root = BuildRegistryTree(std::move(file), 1);
    return SerializeRegistryTree(*root, header);
}

/// Changes some keys, chosen by the input's bytes, in the ways a program changes them.
void Change(RegNode& root, std::string_view choices) {
    static const uint8_t kData[] = {1, 2, 3, 4};
    std::vector<RegNode*> keys{&root};
    for (size_t i = 0; i < keys.size() && keys.size() < 4096; ++i)
        for (const RegChildRef& child : keys[i]->Children())
            keys.push_back(child.node);
    for (size_t i = 0; i + 1 < choices.size() && i < 64; i += 2) {
        RegNode& key = *keys[static_cast<uint8_t>(choices[i]) % keys.size()];
        switch (static_cast<uint8_t>(choices[i + 1]) % 6) {
        case 0:
            key.SetValue(u"Fuzz", 4, kData);
            break;
        case 1:
            if (!key.Values().empty())
                key.RemoveValue(std::u16string(key.Values()[0].name));
            break;
        case 2:
            key.SetModified(i);
            break;
        case 3:
            key.GetOrAddChild(u"Fuzz" + std::u16string(1, char16_t(u'a' + i % 26)));
            break;
        case 4:
            if (!key.Children().empty()) {
                key.RemoveChild(key.Children()[0].node);
                return; // records below it are gone from the list of keys
            }
            break;
        default:
            key.SetClassName(u"Fuzz");
            break;
        }
    }
}

/// The same, read straight into the tree.
std::string LoadAndWrite(std::string_view text, size_t* problemCount) {
    std::vector<std::string> header;
    std::vector<WineRegProblem> problems;
    const std::unique_ptr<RegNode> root = LoadRegistryTree(text, 1, &header, &problems);
    *problemCount = problems.size();
    if (header.empty())
        header = DefaultWineRegistryHeader(u"REGISTRY\\Machine");
    return SerializeRegistryTree(*root, header);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<WineRegProblem> problems;
    const std::string written = Rewrite(text, &problems);
    for (const WineRegProblem& problem : problems) {
        if (problem.line == 0 || problem.reason.empty())
            std::abort();
    }

    size_t loadProblems = 0;
    if (LoadAndWrite(text, &loadProblems) != written || loadProblems != problems.size())
        std::abort();

    std::vector<WineRegProblem> again;
    const std::string rewritten = Rewrite(written, &again);
    if (!again.empty() || rewritten != written)
        std::abort();

    // Two rounds of changes, each written as pieces of the file written before.
    const std::unique_ptr<RegNode> root = LoadRegistryTree(written, 1, nullptr, nullptr);
    const std::vector<std::string> header{"WINE REGISTRY Version 2"};
    std::string previous = AssembleRegistryFile(PlanRegistryFile(*root, header), "");
    for (size_t round = 0; round < 2; ++round) {
        Change(*root, text.substr(round * text.size() / 2, text.size() / 2));
        const RegFilePlan plan = PlanRegistryFile(*root, header);
        const std::string file = AssembleRegistryFile(plan, previous);
        if (file != SerializeRegistryTree(*root, header) || plan.size != file.size())
            std::abort();
        previous = file;
    }
    return 0;
}
