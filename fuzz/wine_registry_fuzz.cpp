// Fuzz target of the Wine registry file format: any text is read without crashing, reading it
// straight into a tree gives the same tree as reading it whole first, and what is read writes
// out as a file that reads back without problems and writes out the same again.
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
    return 0;
}
