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
#include <string_view>

namespace platform {
class InternetSession;
class InternetRequest;
} // namespace platform

namespace lmx {

class MainWindowView;

/// How long a connection may take, and how long a request may wait for data, before it
/// counts as not working.
inline constexpr uint32_t kConnectionTimeoutMs = 20000;
/// An opening that fails sooner than this counts as blocked (a firewall or antivirus program);
/// a later failure as no working connection.
inline constexpr uint64_t kBlockedWithinMs = 500;
/// The bytes one round of the read loop asks for.
inline constexpr uint32_t kReadChunkBytes = 2048;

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

/// OpenHandles results.
inline constexpr int kOpenedUrl = 1;
inline constexpr int kConnectionNotWorking = 0;
inline constexpr int kConnectionBlocked = -1;

/// Opens a session and a request for the address (blanks around it removed): kOpenedUrl,
/// kConnectionNotWorking when the opening failed after kBlockedWithinMs or more (or the
/// session or the address could not be used), kConnectionBlocked when it failed sooner.
int OpenHandles(const std::string& address, platform::InternetSession& session,
                platform::InternetRequest& request);
/// Closes the request, then the session (each only when open).
void CloseInternetHandles(platform::InternetRequest& request, platform::InternetSession& session);

/// A value for the decoration query: characters a query value cannot carry as they are
/// ("&", "=", "+", "#", "%", blanks, controls, non-ASCII, ...) written as %XX; letters,
/// digits and "-._~!$'()*,;:@/?" kept.
std::string EncodeQueryValue(std::string_view value);

/// Replaceable parts of the online calls, for tests. An empty member is the real call.
struct OnlineSeams {
    /// Replaces OpenURL as a whole (the update's tests serve their answers through it).
    std::function<std::string(const std::string& address, const std::string& alternativeAddress,
                              const ProgressCall& progress, bool showErrors)>
        openUrl;
    /// Replaces the shell's "open" of OpenLink: receives the final address and answers as
    /// platform::ShellOpen does (above 32 on success).
    std::function<intptr_t(const std::string& address)> shellOpen;
    /// The main window's view: pending events run through it between chunks, and the error
    /// boxes show in it. Empty (or answering null): no events, the boxes only logged.
    std::function<MainWindowView*()> view;
    /// The connection timeout of OpenURL (tests shorten it).
    uint32_t timeoutMs = kConnectionTimeoutMs;
};

/// The seams of the one process.
OnlineSeams& OnlineSeamsOf() noexcept;

} // namespace lmx
