// Only Win32 calls and their translation live in platform/win32: here WinINet. Redirects are
// followed here rather than by WinINet, so the count and the "https:" to "http:" rule are the
// program's own and the same in both builds.
#include "platform/internet.h"

#include "platform/text.h"

#include <windows.h>

#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace platform {
namespace {

std::wstring Wide(const std::string& text) {
    const std::u16string wide = Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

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
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return {};
    std::wstring location(2048, L'\0');
    size = static_cast<DWORD>(location.size() * sizeof(wchar_t));
    if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, location.data(), &size, nullptr)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return {};
        location.assign(size / sizeof(wchar_t) + 1, L'\0');
        if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, location.data(), &size, nullptr))
            return {};
    }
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

bool InternetSession::IsOpen() const noexcept {
    return state_ != nullptr;
}

uintptr_t InternetSession::HandleValue() const noexcept {
    return state_ ? reinterpret_cast<uintptr_t>(state_->handle.Get()) : 0;
}

void InternetSession::Close() noexcept {
    state_.reset();
}

namespace {

/// How much longer than the timeout a request may take before it is given up.
constexpr std::chrono::milliseconds kHandshakeSlack{1000};

/// One request as the worker leaves it: the connection and request handles and the result of
/// sending. A request abandoned at its deadline is closed by the worker when it returns.
struct Attempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    Win32Error error = kSuccess;

    void CloseHandles() {
        if (request)
            InternetCloseHandle(request);
        if (connection)
            InternetCloseHandle(connection);
        request = connection = nullptr;
    }
};

void SetTimeouts(HINTERNET handle, DWORD timeoutMs) {
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionW(handle, option, &timeoutMs, sizeof timeoutMs);
}

/// Connects, sends the GET and waits for the answer's headers (what InternetOpenUrlW does),
/// with the timeouts set on every handle before the first byte is sent.
void Send(HINTERNET internet, const std::wstring& address, DWORD timeoutMs, Attempt& attempt) {
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(address.c_str(), static_cast<DWORD>(address.size()), 0, &parts)) {
        attempt.error = 12005; // ERROR_INTERNET_INVALID_URL
        return;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty())
        path = L"/";
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    attempt.connection = InternetConnectW(internet, host.c_str(), parts.nPort, nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
    if (!attempt.connection) {
        attempt.error = LastError();
        return;
    }
    SetTimeouts(attempt.connection, timeoutMs);
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                        INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_UI |
                        (secure ? INTERNET_FLAG_SECURE : 0);
    attempt.request = HttpOpenRequestW(attempt.connection, L"GET", path.c_str(), nullptr, nullptr,
                                       nullptr, flags, 0);
    if (!attempt.request) {
        attempt.error = LastError();
        return;
    }
    SetTimeouts(attempt.request, timeoutMs);
    if (!HttpSendRequestW(attempt.request, nullptr, 0, nullptr, 0))
        attempt.error = LastError();
}

} // namespace

struct InternetRequest::State {
    Handle connection;
    Handle handle;
    /// The length the answer announced (-1 when it announced none), and the bytes read.
    int64_t announced = -1;
    int64_t received = 0;
};

InternetRequest::InternetRequest() noexcept = default;
InternetRequest::~InternetRequest() = default;

Win32Error InternetRequest::Open(InternetSession& session, const std::string& address,
                                 uint32_t timeoutMs) noexcept {
    try {
        if (!session.IsOpen())
            return kErrorInvalidHandle;
        if (address.find('\0') != std::string::npos)
            return 12005; // ERROR_INTERNET_INVALID_URL
        HINTERNET internet = session.state_->handle.Get();
        const DWORD timeout = timeoutMs == 0 ? 1 : timeoutMs;
        SetTimeouts(internet, timeout);
        std::wstring current = Wide(address);
        for (int redirects = 0;; ++redirects) {
            const bool secure = StartsWithNoCase(current, L"https:");
            if (!secure && !StartsWithNoCase(current, L"http:"))
                return redirects == 0 ? kErrorInternetUnrecognizedScheme
                                      : kErrorInternetRedirectFailed;
            // WinINet bounds the connection and each wait for data by the timeouts, but a
            // peer that accepts and never completes the TLS handshake can hold a call longer
            // (Wine waits for it without end). The call runs on a worker; past the deadline
            // the request counts as timed out and the worker closes its handles when the
            // call returns.
            auto attempt = std::make_shared<Attempt>();
            std::thread([attempt, internet, current, timeout] {
                Send(internet, current, timeout, *attempt);
                std::lock_guard<std::mutex> lock(attempt->mutex);
                attempt->done = true;
                if (attempt->abandoned)
                    attempt->CloseHandles();
                attempt->finished.notify_all();
            }).detach();
            auto state = std::make_unique<State>();
            {
                std::unique_lock<std::mutex> lock(attempt->mutex);
                const auto deadline = std::chrono::milliseconds(timeout) + kHandshakeSlack;
                if (!attempt->finished.wait_for(lock, deadline, [&] { return attempt->done; })) {
                    attempt->abandoned = true;
                    return kErrorInternetTimeout;
                }
                state->connection.Reset(attempt->connection);
                state->handle.Reset(attempt->request);
                if (attempt->error != kSuccess)
                    return attempt->error;
            }
            const std::wstring target = RedirectTarget(state->handle.Get(), current);
            if (target.empty()) {
                wchar_t length[32] = {};
                DWORD size = sizeof length - sizeof(wchar_t);
                if (HttpQueryInfoW(state->handle.Get(), HTTP_QUERY_CONTENT_LENGTH, length, &size,
                                   nullptr) &&
                    length[0] >= L'0' && length[0] <= L'9')
                    state->announced = static_cast<int64_t>(_wcstoui64(length, nullptr, 10));
                state_ = std::move(state);
                return kSuccess;
            }
            if (redirects == kMaxRedirects || (secure && !StartsWithNoCase(target, L"https:")))
                return kErrorInternetRedirectFailed;
            current = target;
        }
    } catch (const std::exception&) {
        return kErrorNotEnoughMemory;
    }
}

bool InternetRequest::IsOpen() const noexcept {
    return state_ != nullptr;
}

uintptr_t InternetRequest::HandleValue() const noexcept {
    return state_ ? reinterpret_cast<uintptr_t>(state_->handle.Get()) : 0;
}

int64_t InternetRequest::AnnouncedLength() const noexcept {
    return state_ ? state_->announced : -1;
}

Win32Error InternetRequest::Read(void* buffer, uint32_t size, uint32_t& bytesRead) noexcept {
    if (!state_)
        return kErrorInvalidHandle;
    DWORD got = 0;
    if (!InternetReadFile(state_->handle.Get(), buffer, size, &got)) {
        bytesRead = 0;
        return LastError();
    }
    state_->received += got;
    // WinINet ends a body cut short like a whole one; the announced length tells them apart.
    if (got == 0 && state_->announced >= 0 && state_->received < state_->announced) {
        bytesRead = 0;
        return kErrorInternetConnectionAborted;
    }
    bytesRead = got;
    return kSuccess;
}

void InternetRequest::Close() noexcept {
    state_.reset();
}

} // namespace platform
