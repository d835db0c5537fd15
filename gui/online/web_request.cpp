// Links and web requests (web_request.h).
#include "gui/online/web_request.h"

#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/options.h"
#include "gui/core/settings.h"
#include "gui/core/text_keys.h"
#include "gui/core/text_util.h"
#include "gui/core/texts.h"
#include "gui/online/system_information.h"
#include "gui/window/main_window_view.h"
#include "platform/clock.h"
#include "platform/internet.h"
#include "platform/shell_open.h"

#include <vector>

namespace lmx {
namespace {

/// The pieces of a text between the separators (one piece, the text, when there is none).
std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// Letters, digits and the listed marks pass through unchanged. "&", "=", "+", "#", "%" and blanks
// are not in the list, so they are escaped and cannot end or split a query value.
bool KeptInQuery(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~!$'()*,;:@/?").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

// Null when the seam is empty or answers null. Callers then skip the box and the event pumping.
MainWindowView* OnlineView() {
    const OnlineSeams& seams = OnlineSeamsOf();
    return seams.view ? seams.view() : nullptr;
}

/// Runs one step of the decoration; a step that fails leaves the query as it was.
template <typename Step> void IgnoringFailure(Step step) {
    // Any exception is swallowed, so one failing piece of the decoration costs only that piece and
    // the rest of the query is still built.
    try {
        step();
    } catch (...) {
    }
}

// The message is always written to the run log. The box appears only when errors are to be shown
// and a view exists.
void ShowConnectionError(std::string_view key, bool showErrors) {
    const std::string message = GetText(key);
    WriteRunLog("OpenURL: " + message);
    MainWindowView* view = OnlineView();
    if (showErrors && view)
        view->ShowMessageBox(message, Globals().ProgramName, MessageBoxButtons::Ok);
}

} // namespace

OnlineSeams& OnlineSeamsOf() noexcept {
    // A function-local static, so there is one instance per process, built on the first call.
    static OnlineSeams seams;
    return seams;
}

std::string EncodeQueryValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Each byte that is not kept becomes '%' followed by two upper-case hex digits: the high
        // nibble, then the low one. A blank (0x20) becomes "%20", and the UTF-8 bytes 0xC3 0xA9
        // become "%C3%A9".
        if (KeptInQuery(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

std::string DecorateUrl(const std::string& address, const std::string& extraText) {
    std::string query;
    // This step assigns rather than appends, so it starts the query. If it fails, the query begins
    // with "&lang=".
    IgnoringFailure([&] { query = "version=" + EncodeQueryValue(GetProgramVersion()); });
    IgnoringFailure([&] { query += "&lang=" + EncodeQueryValue(InstallerLanguage()); });
    IgnoringFailure([&] { query += "&program=lmx4"; });
    IgnoringFailure([&] { query += "&w=" + std::to_string(Globals().OsVersionCode); });
    IgnoringFailure([&] { query += "&u=" + EncodeQueryValue(GetUniqid()); });
    // The machine description goes out only with the user's consent; the key stays, so the
    // endpoint's query keeps its shape.
    IgnoringFailure([&] {
        std::string telemetry;
        if (Options().telemetry_allowed().value())
            telemetry = classSystemInformation().URLString();
        query += "&s=" + EncodeQueryValue(telemetry);
    });
    IgnoringFailure([&] { query += "&ul=" + EncodeQueryValue(UserLanguage()); });
    // The extra text goes in front. For example, "lbd=host" gives "lbd=host&version=...".
    if (!extraText.empty())
        query = extraText + "&" + query;
    return address + (address.find('?') != std::string::npos ? "&" : "?") + query;
}

std::string GetUrlHost(const std::string& address) {
    std::vector<std::string_view> pieces = Split(address, "//");
    if (pieces.size() != 2)
        return "unknown";
    const std::string_view rest = TrimBlanks(pieces[1]);
    pieces = Split(rest, "/");
    if (pieces.size() < 2)
        pieces = Split(rest, "?");
    return pieces.size() > 1 ? std::string(pieces[0]) : "unknown";
}

void OpenLink(const std::string& address, bool decorate) {
    try {
        WriteRunLog("OpenLink input url: " + address);
        const std::string target = decorate ? DecorateUrl(address, "") : address;
        WriteRunLog("OpenLink decorated url: " + target);
        const OnlineSeams& seams = OnlineSeamsOf();
        const intptr_t result =
            seams.shellOpen ? seams.shellOpen(target) : platform::ShellOpen(target);
        WriteRunLog("OpenLink.3 - " + std::to_string(result));
    } catch (...) {
        LogError("OpenLink", OwnFailure(kFailureUnexpected));
    }
}

int OpenHandles(const std::string& address, platform::InternetSession& session,
                platform::InternetRequest& request) {
    try {
        WriteRunLog("OpenHandles is opening: " + address);
        const std::string url(TrimBlanks(address));
        const platform::Win32Error sessionError = session.Open(GetExeName());
        WriteRunLog("OpenHandles - hOpen: " + std::to_string(session.HandleValue()));
        // A session that cannot be opened counts as not working, however quickly it failed.
        if (sessionError != platform::kSuccess) {
            // Without a session no request can be made: the connection does not work.
            WriteRunLog("OpenHandles: internet connection failed");
            return kConnectionNotWorking;
        }
        // The opening of the request is timed, because the elapsed time decides between blocked
        // and not working.
        const uint64_t start = platform::TickCount64();
        const platform::Win32Error error = request.Open(session, url, OnlineSeamsOf().timeoutMs);
        const uint64_t elapsed = platform::TickCount64() - start;
        WriteRunLog("OpenHandles - hOpenURL: " + std::to_string(request.HandleValue()));
        WriteRunLog("OpenHandles - time to hOpenURL: " + std::to_string(elapsed));
        if (error == platform::kSuccess)
            return kOpenedUrl;
        WriteRunLog("OpenHandles - error: " + std::to_string(error));
        // An address that cannot be requested, or a refused redirect, is no sign of a
        // firewall, however fast it fails.
        if (elapsed >= kBlockedWithinMs || error == platform::kErrorInternetUnrecognizedScheme ||
            error == 12005 /* invalid address */ ||
            error == platform::kErrorInternetRedirectFailed) {
            WriteRunLog("OpenHandles: internet connection failed");
            return kConnectionNotWorking;
        }
        WriteRunLog("OpenHandles: internet connection propably blocked by firewall or antivirus");
        return kConnectionBlocked;
    } catch (...) {
        LogError("OpenHandles", OwnFailure(kFailureUnexpected));
        return kConnectionNotWorking;
    }
}

void CloseInternetHandles(platform::InternetRequest& request, platform::InternetSession& session) {
    if (request.IsOpen())
        request.Close();
    if (session.IsOpen())
        session.Close();
}

std::string OpenURL(const std::string& address, const std::string& alternativeAddress,
                    const ProgressCall& progress, bool showErrors) {
    const OnlineSeams& seams = OnlineSeamsOf();
    // The seam replaces everything, decoration included, so a test's answer is returned unchanged.
    if (seams.openUrl)
        return seams.openUrl(address, alternativeAddress, progress, showErrors);
    try {
        platform::InternetSession session;
        platform::InternetRequest request;
        const std::string decorated = DecorateUrl(address, "");
        int result = OpenHandles(decorated, session, request);
        // Only a fast refusal tries the alternative. The handles are closed first so that the same
        // session and request objects can be opened again. The "lbd" value is the host of the
        // first, decorated address.
        if (result == kConnectionBlocked) {
            CloseInternetHandles(request, session);
            if (!alternativeAddress.empty()) {
                WriteRunLog("Propably blocked, trying alternative URL");
                const std::string alternative = DecorateUrl(
                    alternativeAddress, "lbd=" + EncodeQueryValue(GetUrlHost(decorated)));
                result = OpenHandles(alternative, session, request);
            }
        }
        // This checks the last opening's result, the alternative's when it was tried. Every
        // failure path answers "0", which callers tell apart from the "" of an unexpected failure.
        if (result != kOpenedUrl) {
            CloseInternetHandles(request, session);
            ShowConnectionError(result == kConnectionBlocked ? text_keys::kInternetBlocked
                                                             : text_keys::kInternetNotworking,
                                showErrors);
            return "0";
        }

        std::string content;
        char buffer[kReadChunkBytes];
        uint64_t rounds = 0;
        platform::Win32Error readError = platform::kSuccess;
        uint32_t bytesRead = 0;
        // The loop stops on the first read that returns no bytes, and progress is called on that
        // round too. A 4096-byte body read in full chunks makes three rounds and three progress
        // calls.
        do {
            // Pending window events run before each read, so the window can redraw, for instance
            // the progress bar, during a long download.
            if (MainWindowView* view = OnlineView())
                view->ProcessPendingEvents();
            readError = request.Read(buffer, kReadChunkBytes, bytesRead);
            content.append(buffer, bytesRead);
            if (progress)
                progress();
            ++rounds;
        } while (bytesRead > 0);
        WriteRunLog("OpenURL - loop count: " + std::to_string(rounds));
        CloseInternetHandles(request, session);
        // Only the last read's error is kept, and it is the read that ended the loop.
        if (readError != platform::kSuccess) {
            // A connection that broke off is no answer: a part of one is not passed on as
            // if it were whole.
            WriteRunLog("OpenURL - reading failed after " + std::to_string(content.size()) +
                        " bytes, error " + std::to_string(readError));
            return {};
        }
        return content;
    } catch (...) {
        // An unexpected exception answers "", never "0", so callers do not take it for a missing
        // connection.
        LogError("OpenURL", OwnFailure(kFailureUnexpected));
        return {};
    }
}

} // namespace lmx
