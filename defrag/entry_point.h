// zendrel's entry point: argument checks, the list "defrag.txt", and one action.
#pragma once

#include "defrag/control_files.h"

#include <functional>
#include <string>
#include <vector>

namespace zendrel {

/// The two actions the entry point can run; each answers the program's exit code.
struct Actions {
    std::function<int(ProtocolState&)> analyze;
    std::function<int(ProtocolState&)> defragment;
};

/// Runs zendrel with its arguments (without the program name) and answers the exit code:
/// 0 for every early exit and for "/t", the action's answer for "/a" and "/d".
int RunZendrel(const std::vector<std::string>& arguments, ProtocolState& state,
               const Actions& actions) noexcept;

} // namespace zendrel
