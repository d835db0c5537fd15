// The Wine prefix that the host build treats as its Windows machine.
#pragma once

#include <string>

namespace platform::host {

/// The prefix folder, chosen as Wine chooses it: $WINEPREFIX, else $HOME/.wine. No trailing
/// slash. Read at every call, so a test may switch prefixes by changing the environment.
std::string WinePrefixDir();

} // namespace platform::host
