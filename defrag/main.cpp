// zendrel.exe: the console defragmenter that the GUI program starts hidden with "/a" or "/d".
#include "defrag/actions.h"
#include "defrag/analysis.h"
#include "defrag/entry_point.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    zendrel::ProtocolState state;
    const zendrel::Engine engine = [&state](std::u16string_view target, zendrel::EngineMode mode,
                                            const zendrel::FinishedHook* hook) {
        zendrel::DefragStart(target,
                             mode == zendrel::EngineMode::kAnalyze
                                 ? zendrel::EngineAction::Analyze
                                 : zendrel::EngineAction::Defragment,
                             hook, &state);
    };
    const zendrel::Actions actions{
        [&](zendrel::ProtocolState& s) { return zendrel::RunAnalyzeAction(s, engine); },
        [&](zendrel::ProtocolState& s) { return zendrel::RunDefragmentAction(s, engine); }};
    return zendrel::RunZendrel(arguments, state, actions);
}
