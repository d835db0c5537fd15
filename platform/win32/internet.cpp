// Only Win32 calls and their translation live in platform/win32: here WinINet. Redirects are
// followed here rather than by WinINet, so the count and the "https:" to "http:" rule are the
// program's own and the same in both builds.
#include "platform/internet.h"

#include "platform/text.h"

#include <windows.h>

#include <wininet.h>

#include <new>
#include <string>

namespace platform {
namespace {

std::wstring Wide(const std::string& text) {
    const std::u16string wide = Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

// A missing code becomes ERROR_INTERNET_INTERNAL_ERROR, so a failure is never reported as 0.
Win32Error LastError() {
    const DWORD error = GetLastError();
    return error == 0 ? 12004 /* ERROR_INTERNET_INTERNAL_ERROR */ : static_cast<Win32Error>(error);
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    const size_t length = wcslen(prefix);
    return text.size() >= length && _wcsnicmp(text.c_str(), prefix, length) == 0;
}

/// An owned HINTERNET.
class Handle {
public:
    Handle() = default;
    explicit Handle(HINTERNET handle) : handle_(handle) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HINTERNET Get() const { return handle_; }
    // Closes the held handle before taking the new one; calling it with no argument only closes.
    void Reset(HINTERNET handle = nullptr) {
        if (handle_)
            InternetCloseHandle(handle_);
        handle_ = handle;
    }

private:
    HINTERNET handle_ = nullptr;
};

/// The Location of a redirect answer made absolute against the address it answered; empty
/// when the answer is not a redirect.
std::wstring RedirectTarget(HINTERNET request, const std::wstring& address) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr))
        return {};
    // Only these five statuses count as redirects. Any other status, or an unreadable one, gives
    // an empty answer, so the request is kept as it is.
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return {};
    std::wstring location(2048, L'\0');
    // size is in bytes, not characters: 2048 chars are 4096 bytes.
    size = static_cast<DWORD>(location.size() * sizeof(wchar_t));
    if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, location.data(), &size, nullptr)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return {};
        // After ERROR_INSUFFICIENT_BUFFER, size holds the bytes needed; dividing by the char size
        // gives characters, plus one for the terminator.
        location.assign(size / sizeof(wchar_t) + 1, L'\0');
        if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, location.data(), &size, nullptr))
            return {};
    }
    // After success, size counts the header's bytes without the terminator, so the text is cut to
    // that length.
    location.resize(size / sizeof(wchar_t));
    std::wstring combined(4096, L'\0');
    DWORD length = static_cast<DWORD>(combined.size());
    if (!InternetCombineUrlW(address.c_str(), location.c_str(), combined.data(), &length,
                             ICU_NO_ENCODE))
        return location;
    combined.resize(length);
    return combined;
}

} // namespace

struct InternetSession::State {
    Handle handle;
};

InternetSession::InternetSession() noexcept = default;
InternetSession::~InternetSession() = default;

Win32Error InternetSession::Open(const std::string& agent) noexcept {
    try {
        auto state = std::make_unique<State>();
        state->handle.Reset(
            InternetOpenW(Wide(agent).c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        if (!state->handle.Get())
            return LastError();
        state_ = std::move(state);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// True only after a successful Open, since state_ is stored only once InternetOpenW gives a
// handle.
bool InternetSession::IsOpen() const noexcept {
    return state_ != nullptr;
}

uintptr_t InternetSession::HandleValue() const noexcept {
    return state_ ? reinterpret_cast<uintptr_t>(state_->handle.Get()) : 0;
}

void InternetSession::Close() noexcept {
    state_.reset();
}

struct InternetRequest::State {
    Handle handle;
};

InternetRequest::InternetRequest() noexcept = default;
InternetRequest::~InternetRequest() = default;

Win32Error InternetRequest::Open(InternetSession& session, const std::string& address,
                                 uint32_t timeoutMs) noexcept {
    try {
        if (!session.IsOpen())
            return kErrorInvalidHandle;
        // An embedded NUL would cut the wide address short at c_str(), so it is refused before any
        // request is made.
        if (address.find('\0') != std::string::npos)
            return 12005; // ERROR_INTERNET_INVALID_URL
        HINTERNET internet = session.state_->handle.Get();
        // A timeout of 0 is raised to 1 ms. These options are set on the session handle, so they
        // also apply to the session's other requests.
        DWORD timeout = timeoutMs == 0 ? 1 : timeoutMs;
        for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                             INTERNET_OPTION_RECEIVE_TIMEOUT})
            InternetSetOptionW(internet, option, &timeout, sizeof timeout);
        // WinINet follows no redirects itself, and the answers are neither taken from nor written
        // to the cache.
        const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                            INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_UI;
        std::wstring current = Wide(address);
        // Each pass opens the current address. After a redirect answer, that pass's handle is
        // closed when its state goes out of scope, and the loop retries at the target.
        for (int redirects = 0;; ++redirects) {
            const bool secure = StartsWithNoCase(current, L"https:");
            if (!secure && !StartsWithNoCase(current, L"http:"))
                return redirects == 0 ? kErrorInternetUnrecognizedScheme
                                      : kErrorInternetRedirectFailed;
            auto state = std::make_unique<State>();
            state->handle.Reset(InternetOpenUrlW(internet, current.c_str(), nullptr, 0, flags, 0));
            if (!state->handle.Get())
                return LastError();
            // The request handle gets the send and receive timeouts as well.
            for (DWORD option : {INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
                InternetSetOptionW(state->handle.Get(), option, &timeout, sizeof timeout);
            const std::wstring target = RedirectTarget(state->handle.Get(), current);
            if (target.empty()) {
                // Only the final, non-redirect answer is kept. On any failure, state_ still holds
                // whatever request it held before this Open.
                state_ = std::move(state);
                return kSuccess;
            }
            // Passes count from 0, so a redirect answer on pass kMaxRedirects fails, and at most
            // kMaxRedirects redirects are followed. A redirect from https to any other scheme also
            // fails.
            if (redirects == kMaxRedirects || (secure && !StartsWithNoCase(target, L"https:")))
                return kErrorInternetRedirectFailed;
            current = target;
        }
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

bool InternetRequest::IsOpen() const noexcept {
    return state_ != nullptr;
}

uintptr_t InternetRequest::HandleValue() const noexcept {
    return state_ ? reinterpret_cast<uintptr_t>(state_->handle.Get()) : 0;
}

Win32Error InternetRequest::Read(void* buffer, uint32_t size, uint32_t& bytesRead) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    DWORD got = 0;
    // On failure bytesRead is set to 0. A success with 0 bytes marks the end of the data.
    if (!InternetReadFile(state_->handle.Get(), buffer, size, &got)) {
        bytesRead = 0;
        return LastError();
    }
    bytesRead = got;
    return kSuccess;
}

// Dropping the state closes the request handle through Handle's destructor.
void InternetRequest::Close() noexcept {
    state_.reset();
}

} // namespace platform
