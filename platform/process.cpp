// What both builds do alike for processes: joining a program and its arguments into a command
// line that splits back into the same pieces.
#include "platform/process.h"

namespace platform {
namespace {

bool NeedsQuotes(std::string_view piece) {
    return piece.empty() || piece.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

/// One argument as CommandLineToArgvW reads it back: inside quotes, 2n backslashes before a
/// quote stand for n backslashes and 2n+1 for n and a quote.
void AppendArgument(std::string_view argument, std::string& line) {
    if (!NeedsQuotes(argument)) {
        line += argument;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\'); // before the closing quote
    line += '"';
}

} // namespace

Win32Error QuoteCommandLine(std::string_view program, const std::vector<std::string>& arguments,
                            std::string& commandLine) {
    // The program is read up to the next quote when it starts with one, without escapes.
    if (program.empty() || program.find('"') != std::string_view::npos)
        return kErrorInvalidName;
    std::string line;
    if (NeedsQuotes(program)) {
        line += '"';
        line += program;
        line += '"';
    } else {
        line += program;
    }
    for (const std::string& argument : arguments) {
        line += ' ';
        AppendArgument(argument, line);
    }
    commandLine = std::move(line);
    return kSuccess;
}

} // namespace platform
