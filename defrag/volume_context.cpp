// The stop test shared by the analysis, the metadata readers and the move passes.
#include "defrag/volume_context.h"

namespace zendrel {

bool TestStop(VolumeContext& context) noexcept {
    if (context.protocol != nullptr && TestStopValue(*context.protocol) && context.stopFlag == 0)
        context.stopFlag = 1;
    return context.stopFlag != 0;
}

} // namespace zendrel
