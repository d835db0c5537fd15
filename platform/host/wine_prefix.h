// The Wine prefix that the host build treats as its Windows machine.
#pragma once

#include <string>

namespace platform::host {

/// The prefix folder that an environment names, as Wine chooses it: winePrefix when it is set
/// and not empty, else home + "/.wine" (either may be null). No trailing slash.
std::string PrefixDirNamedBy(const char* winePrefix, const char* home);

/// The prefix folder of this process: $WINEPREFIX, else $HOME/.wine. Read at every call, so a
/// test may switch prefixes by changing the environment.
std::string WinePrefixDir();

/// The folder with its links resolved (realpath), so that two spellings of one folder compare
/// equal; a folder that does not exist is made absolute and normalized by its text alone. A
/// relative folder is taken from base (the current folder when empty).
std::string ResolvedFolder(const std::string& dir, const std::string& base = {});

/// Whether a folder is a Wine prefix: it holds the registry files system.reg and user.reg and
/// the folder drive_c, as wineboot makes them.
bool IsWinePrefix(const std::string& dir);

/// Why this process's machine cannot be used: empty when WinePrefixDir() is a Wine prefix,
/// otherwise a message for the user that names the folder, what it lacks and how to go on.
std::string MachineProblem();

} // namespace platform::host
