// Wine's own "reg" as the oracle of the repair tests: it exports keys as Windows does and
// imports the repair's backup files. The Windows build runs reg.exe of the machine it runs on
// (Wine's, under the tests); the host build runs "wine reg" on the test's scratch prefix, which
// for that borrows drive C: of the wineboot prefix (Wine needs its system folder).
#pragma once

#include "platform/process.h"
#include "platform/test_machine.h"

#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>

#include <filesystem>
#endif

namespace lmx::testing {

/// Makes the scratch machine one that Wine can run on; false when there is no Wine or no
/// wineboot prefix to borrow from.
inline bool PrepareRegTool([[maybe_unused]] const platform::ScratchMachine& machine) {
#ifdef _WIN32
    return true;
#else
    namespace fs = std::filesystem;
    const char* tmpl = std::getenv("LMX_TEMPLATE_PREFIX");
    if (tmpl == nullptr || !fs::exists(fs::path(tmpl) / "drive_c" / "windows") ||
        std::system("command -v wine >/dev/null 2>&1") != 0)
        return false;
    const fs::path prefix = machine.PrefixDir();
    std::error_code error;
    fs::copy_file(fs::path(tmpl) / ".update-timestamp", prefix / ".update-timestamp",
                  fs::copy_options::overwrite_existing, error);
    fs::remove(prefix / "dosdevices" / "c:", error);
    fs::create_directory_symlink(fs::path(tmpl) / "drive_c", prefix / "dosdevices" / "c:", error);
    return !error;
#endif
}

/// Runs "reg" with these arguments and answers its exit code. On the host build Wine's server
/// has ended when it returns, so the host registry layer may write the prefix again.
inline int RunRegTool(const std::vector<std::string>& arguments) {
#ifdef _WIN32
    std::string commandLine;
    platform::WaitOutcome outcome;
    if (platform::QuoteCommandLine("reg", arguments, commandLine) != platform::kSuccess ||
        platform::StartHiddenAndWait(commandLine, 120000, outcome) != platform::kSuccess ||
        !outcome.ended)
        return -1;
    return static_cast<int>(outcome.exitCode);
#else
    std::string command = "cd /tmp && export WINEDEBUG=-all; wine reg";
    for (const std::string& argument : arguments) {
        command += " '";
        for (const char c : argument)
            command += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += "'";
    }
    command += " >/dev/null 2>&1; status=$?; wineserver -w; exit $status";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

} // namespace lmx::testing
