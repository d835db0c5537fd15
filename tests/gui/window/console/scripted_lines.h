// Lines typed in advance for the console's tests; then the end of input.
#pragma once

#include "gui/window/console/console_view.h"

#include <deque>
#include <string>
#include <utility>

namespace lmx::testing {

class ScriptedLines final : public console::LineSource {
public:
    explicit ScriptedLines(std::deque<std::string> lines) : lines_(std::move(lines)) {}
    Wait Next(std::string& line, int, bool& cut) override {
        cut = false;
        if (lines_.empty())
            return Wait::kEnd;
        line = lines_.front();
        lines_.pop_front();
        return Wait::kLine;
    }

private:
    std::deque<std::string> lines_;
};

} // namespace lmx::testing
