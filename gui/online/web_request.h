// Links and web requests of lmx4: opening an address in the default browser (OpenLink), the
// query that tells the maker's endpoints the program version, languages, Windows version,
// installation id and a short machine description (DecorateUrl), and fetching a short answer or
// a file over HTTP(S) (OpenURL).
//
// OpenURL tells a connection that fails slowly (no internet: "0" and "internet_notworking") from
// one refused at once (a firewall or antivirus program: the alternative address is tried, with
// "lbd=<host of the first address>" in front of its query). Every call opens and closes its own
// connection; nothing lives on between requests. All calls run on the user-interface thread;
// the read loop lets the window's events run between chunks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lmx {

/// Called once per chunk read (the update window's IncrementProgress).
using ProgressCall = std::function<void()>;

/// The content read (bytes, one char per byte); "0" when no connection could be made (after the
/// message "internet_blocked" or "internet_notworking" when showErrors); "" after an unexpected
/// failure. An empty alternativeAddress means none.
std::string OpenURL(const std::string& address, const std::string& alternativeAddress,
                    const ProgressCall& progress, bool showErrors);

/// The address with the decoration query appended ("?" or "&"); extraText (when not empty)
/// comes first in the query, followed by "&".
std::string DecorateUrl(const std::string& address, const std::string& extraText);

/// The host of "scheme://host/..." or "scheme://host?..."; "unknown" otherwise.
std::string GetUrlHost(const std::string& address);

/// Opens the address with the system's default program, decorated when asked.
void OpenLink(const std::string& address, bool decorate);

/// Replaceable parts of the online calls, for tests. An empty member is the real call.
struct OnlineSeams {
    /// Replaces OpenURL as a whole (the update's tests serve their answers through it).
    std::function<std::string(const std::string& address, const std::string& alternativeAddress,
                              const ProgressCall& progress, bool showErrors)>
        openUrl;
    /// Replaces the shell's "open" of OpenLink: receives the final address.
    std::function<void(const std::string& address)> shellOpen;
};

/// The seams of the one process.
OnlineSeams& OnlineSeamsOf() noexcept;

} // namespace lmx
