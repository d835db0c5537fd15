// zendrel.exe: the console defragmenter that the GUI program starts hidden with "/a" or "/d".
// A machine that is not there (the host build's WINEPREFIX names no Wine prefix) is refused
// before the log or the registry is touched, with an exit code of its own: 0 tells a refused
// command line or list and 1 a run to the end.
#include "defrag/actions.h"
#include "defrag/analysis.h"
#include "defrag/entry_point.h"
#include "platform/system.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (std::string problem; !platform::MachineIsThere(problem)) {
        std::fprintf(stderr, "zendrel: %s\n", problem.c_str());
        return 2;
    }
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
