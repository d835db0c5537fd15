// Web requests over HTTP and HTTPS: a session (InternetOpenW with the system's proxy settings)
// and one request on it (InternetOpenUrlW, never from the cache) read in chunks
// (InternetReadFile). The host build speaks through libcurl, with the proxy from the
// environment (http_proxy, https_proxy, no_proxy) and the system's certificate store.
//
// Both builds follow the same rules, so the program sees one behaviour:
// - Only "http:" and "https:" addresses are requested.
// - Redirects are followed at most kMaxRedirects times, and never from "https:" to "http:";
//   a redirect beyond either limit fails the opening.
// - An answer of any HTTP status is content to read (an error page is read like any page).
// - The connection, each read and the wait for the answer's headers give up after the
//   timeout given to Open: a peer that accepts and never answers fails with kErrorTimeout.
//
// Error contract: the result is kSuccess or an error code (WinINet's numbers where WinINet
// has one); out-parameters are left untouched when a call fails. No function throws. Handles
// close themselves.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

inline constexpr Win32Error kErrorInternetTimeout = 12002;
inline constexpr Win32Error kErrorInternetUnrecognizedScheme = 12006;
inline constexpr Win32Error kErrorInternetCannotConnect = 12029;
inline constexpr Win32Error kErrorInternetConnectionAborted = 12030;
inline constexpr Win32Error kErrorInternetRedirectFailed = 12156;
inline constexpr Win32Error kErrorInternetSecureFailure = 12175;

/// The most redirects one request follows.
inline constexpr int kMaxRedirects = 5;

class InternetRequest;

/// An internet session (InternetOpenW, INTERNET_OPEN_TYPE_PRECONFIG).
class InternetSession {
public:
    InternetSession() noexcept;
    ~InternetSession();
    InternetSession(const InternetSession&) = delete;
    InternetSession& operator=(const InternetSession&) = delete;

    /// Opens the session with this agent name.
    [[nodiscard]] Win32Error Open(const std::string& agent) noexcept;
    bool IsOpen() const noexcept;
    /// The handle's value, for the run log (0 when closed).
    uintptr_t HandleValue() const noexcept;
    void Close() noexcept;

private:
    friend class InternetRequest;
    struct State;
    std::unique_ptr<State> state_;
};

/// One request of a session: opened, read in chunks, closed.
class InternetRequest {
public:
    InternetRequest() noexcept;
    ~InternetRequest();
    InternetRequest(const InternetRequest&) = delete;
    InternetRequest& operator=(const InternetRequest&) = delete;

    /// Sends a GET for the address and waits until the answer's headers have arrived (after
    /// the redirects). timeoutMs bounds the connection and every wait for data.
    [[nodiscard]] Win32Error Open(InternetSession& session, const std::string& address,
                                  uint32_t timeoutMs) noexcept;
    bool IsOpen() const noexcept;
    uintptr_t HandleValue() const noexcept;
    /// Reads up to `size` bytes of the content; bytesRead 0 with kSuccess is the end. A
    /// connection that breaks or stalls answers an error and bytesRead 0.
    [[nodiscard]] Win32Error Read(void* buffer, uint32_t size, uint32_t& bytesRead) noexcept;
    void Close() noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform
