// Only the emulation of Windows on a Wine prefix lives in platform/host: here web requests
// through libcurl. libcurl pushes data into a callback; a request holds what arrived until
// the caller reads it, pausing the transfer while a reader falls behind, so a download needs
// only a small buffer however large it is.
#include "platform/internet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

/// What the transfer may hold unread before it pauses.
constexpr size_t kHeldBytesLimit = 256 * 1024;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// Codes not listed here, and any libcurl adds later, all become the internal-error code; only
// CURLE_OK gives success.
Win32Error ErrorOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return kSuccess;
    case CURLE_OPERATION_TIMEDOUT:
        return kErrorInternetTimeout;
    case CURLE_COULDNT_CONNECT:
        return kErrorInternetCannotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return 12007; // ERROR_INTERNET_NAME_NOT_RESOLVED
    case CURLE_URL_MALFORMAT:
        return 12005; // ERROR_INTERNET_INVALID_URL
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
        return kErrorInternetRedirectFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return kErrorInternetSecureFailure;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return kErrorInternetConnectionAborted;
    case CURLE_OUT_OF_MEMORY:
        return kErrorNotEnoughMemory;
    default:
        return 12004; // ERROR_INTERNET_INTERNAL_ERROR
    }
}

// Sessions may be opened from several threads; call_once runs the global libcurl setup exactly
// once in the process, before any easy or multi handle is made.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// A session keeps only the user agent, which each request opened on it copies into its own libcurl
// handle.
struct InternetSession::State {
    std::string agent;
};

InternetSession::InternetSession() noexcept = default;
InternetSession::~InternetSession() = default;

Win32Error InternetSession::Open(const std::string& agent) noexcept {
    try {
        InitCurlOnce();
        auto state = std::make_unique<State>();
        state->agent = agent;
        state_ = std::move(state);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

bool InternetSession::IsOpen() const noexcept {
    return state_ != nullptr;
}

// The address of the session's state, so it is 0 before Open and after Close.
uintptr_t InternetSession::HandleValue() const noexcept {
    return reinterpret_cast<uintptr_t>(state_.get());
}

void InternetSession::Close() noexcept {
    state_.reset();
}

// One easy handle driven by a multi handle of its own, so the transfer advances only inside Pump
// on the caller's thread, never in the background.
struct InternetRequest::State {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::string held; ///< arrived, not yet read: held[offset, size)
    size_t offset = 0;
    // Set when OnData refused data; the next Pump resumes the transfer before performing.
    bool paused = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    // Set once the final answer's headers have ended or body data has arrived; Open waits for
    // this.
    bool headersDone = false;
    bool locationSeen = false;
    uint32_t timeoutMs = 0;
    // Updated by both callbacks; the timeout counts idle time since then, not the request's whole
    // duration.
    Clock::time_point lastActivity;

    // The easy handle leaves the multi handle before either is cleaned up.
    ~State() {
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
    }

    size_t Available() const { return held.size() - offset; }

    // libcurl calls this once per header line of every answer, the status line and the closing
    // blank line included, redirects and interim answers as well. Returning the full size lets the
    // transfer go on.
    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        State& state = *static_cast<State*>(self);
        const std::string line(data, size * count);
        state.lastActivity = Clock::now();
        // A status line starts a new answer, so a Location header from an earlier redirect must
        // not mark this one.
        if (StartsWithNoCase(line, "http/"))
            state.locationSeen = false;
        else if (StartsWithNoCase(line, "location:"))
            state.locationSeen = true;
        else if (line == "\r\n" || line == "\n") {
            // The end of one answer's headers: the final answer unless it is an interim one
            // or a redirect that libcurl goes on to follow.
            long status = 0;
            // The status of the answer whose headers just ended: 100 is interim, 302 with Location
            // is followed because FOLLOWLOCATION is set, while 302 without Location and 200 are
            // final.
            curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
            const bool interim = status >= 100 && status < 200;
            const bool redirect = status >= 300 && status < 400 && state.locationSeen;
            if (!interim && !redirect)
                state.headersDone = true;
        }
        return size * count;
    }

    static size_t OnData(char* data, size_t size, size_t count, void* self) {
        State& state = *static_cast<State*>(self);
        // Refusing with CURL_WRITEFUNC_PAUSE makes libcurl keep this chunk and hand it over again
        // after the transfer resumes, so nothing is lost.
        if (state.Available() >= kHeldBytesLimit) {
            state.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Reclaims space already read. Example: with 300 KiB held and offset at 200 KiB, more than
        // half, the first 200 KiB are erased and offset becomes 0.
        if (state.offset == state.held.size()) {
            state.held.clear();
            state.offset = 0;
        } else if (state.offset > state.held.size() / 2) {
            state.held.erase(0, state.offset);
            state.offset = 0;
        }
        try {
            state.held.append(data, size * count);
        } catch (const std::bad_alloc&) {
            return 0; // libcurl ends the transfer with a write error
        }
        // Body data means the final answer's headers are over, even if no blank header line was
        // seen.
        state.headersDone = true;
        state.lastActivity = Clock::now();
        return size * count;
    }

    /// Lets the transfer run once, waiting up to 100 ms for the network; false with the
    /// transfer ended by a timeout when nothing has arrived for timeoutMs.
    void Pump() {
        if (paused) {
            paused = false;
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        // Drains every message; for the single easy handle, CURLMSG_DONE carries the transfer's
        // final result.
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                done = true;
                result = message->data.result;
            }
        }
        // No waiting when the caller has something to act on: an ended transfer, a paused one that
        // needs reading, or unread data.
        if (done || paused || Available() > 0)
            return;
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity);
        // The timeout is also the local end of a stalled transfer, recorded as
        // CURLE_OPERATION_TIMEDOUT so Open and Read report it.
        if (idle.count() >= static_cast<long long>(timeoutMs)) {
            done = true;
            result = CURLE_OPERATION_TIMEDOUT;
            return;
        }
        // Waits at most 100 ms or the rest of the timeout, and never less than 1 ms. Example:
        // timeoutMs 250 and 180 ms idle give a 70 ms wait.
        const long long wait = std::min<long long>(100, timeoutMs - idle.count());
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(wait, 1)), nullptr);
    }
};

InternetRequest::InternetRequest() noexcept = default;
InternetRequest::~InternetRequest() = default;

Win32Error InternetRequest::Open(InternetSession& session, const std::string& address,
                                 uint32_t timeoutMs) noexcept {
    try {
        if (!session.IsOpen())
            return kErrorInvalidHandle;
        const bool secure = StartsWithNoCase(address, "https:");
        if (!secure && !StartsWithNoCase(address, "http:"))
            return kErrorInternetUnrecognizedScheme;
        // A NUL would cut the address short when it is passed to libcurl through c_str.
        if (address.find('\0') != std::string::npos)
            return 12005; // ERROR_INTERNET_INVALID_URL
        auto state = std::make_unique<State>();
        state->easy = curl_easy_init();
        state->multi = curl_multi_init();
        if (!state->easy || !state->multi)
            return kErrorNotEnoughMemory;
        // A timeout of 0 becomes 1 ms, so the connect timeout and the idle check always have a
        // positive limit.
        state->timeoutMs = std::max<uint32_t>(timeoutMs, 1);
        CURL* easy = state->easy;
        curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
        curl_easy_setopt(easy, CURLOPT_USERAGENT, session.state_->agent.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
        // Redirects from an https address may only lead to https; from http they may lead to
        // either.
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(state->timeoutMs));
        // Keeps libcurl from using signals for its timeouts, which a threaded program cannot
        // tolerate.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::OnHeader);
        // Both callbacks get the heap State; moving the unique_ptr into state_ later leaves that
        // address unchanged.
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, state.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::OnData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, state.get());
        curl_multi_add_handle(state->multi, easy);
        state->lastActivity = Clock::now();
        // Open blocks until the final answer's headers arrive or the transfer ends, so connection
        // failures surface here.
        while (!state->headersDone && !state->done)
            state->Pump();
        // A transfer that fails after the headers still opens successfully, and Read reports the
        // error once the held data is used up. When Open returns early, the local state's
        // destructor frees the handles.
        if (!state->headersDone && state->result != CURLE_OK)
            return ErrorOf(state->result);
        state_ = std::move(state);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

bool InternetRequest::IsOpen() const noexcept {
    return state_ != nullptr;
}

uintptr_t InternetRequest::HandleValue() const noexcept {
    return reinterpret_cast<uintptr_t>(state_.get());
}

Win32Error InternetRequest::Read(void* buffer, uint32_t size, uint32_t& bytesRead) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    State& state = *state_;
    // Blocks until data is held or the transfer has ended; each Pump waits at most about 100 ms.
    while (state.Available() == 0 && !state.done)
        state.Pump();
    const size_t count = std::min<size_t>(size, state.Available());
    // Held data is handed out before any error. At a successful end, bytesRead 0 with success
    // marks the end of the data.
    if (count == 0 && state.result != CURLE_OK) {
        bytesRead = 0;
        return ErrorOf(state.result);
    }
    std::memcpy(buffer, state.held.data() + state.offset, count);
    state.offset += count;
    bytesRead = static_cast<uint32_t>(count);
    return kSuccess;
}

void InternetRequest::Close() noexcept {
    state_.reset();
}

} // namespace platform
