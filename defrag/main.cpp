// zendrel.exe: the console defragmenter that the GUI program starts hidden with "/a" or "/d".
#include "defrag/actions.h"
#include "defrag/entry_point.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    zendrel::ProtocolState state;
    // The volume engine joins these actions in a later stage; until then an action reports
    // what an engine that found nothing would: an empty "defragrs.txt", and the full
    // "Progress" sequence for "/d".
    const zendrel::Engine noEngine;
    const zendrel::Actions actions{
        [&](zendrel::ProtocolState& s) { return zendrel::RunAnalyzeAction(s, noEngine); },
        [&](zendrel::ProtocolState& s) { return zendrel::RunDefragmentAction(s, noEngine); }};
    return zendrel::RunZendrel(arguments, state, actions);
}
