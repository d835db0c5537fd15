// Only Win32 calls and their translation live in platform/win32: here WinVerifyTrust, the
// signer certificate of a signed program, and the start of a checked program.
#include "platform/code_signature.h"

#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <memory>
#include <new>

namespace platform {
namespace {

// Copies each UTF-16 unit into a wchar_t, which is 16 bits on Windows, giving the form the W
// functions take.
std::wstring Wide(const std::string& text) {
    const std::u16string wide = Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

// Deleters that let unique_ptr close the store, the message and the certificate on every return
// path of the readers below.
struct StoreCloser {
    void operator()(void* store) const noexcept { CertCloseStore(store, 0); }
};
struct MessageCloser {
    void operator()(void* message) const noexcept { CryptMsgClose(message); }
};
struct CertificateFreer {
    void operator()(const CERT_CONTEXT* certificate) const noexcept {
        CertFreeCertificateContext(certificate);
    }
};
using Store = std::unique_ptr<void, StoreCloser>;
using Message = std::unique_ptr<void, MessageCloser>;
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFreer>;

/// The signer's chain as WinVerifyTrust built it must end at a trusted root and pass the base
/// chain policy. Wine's WinVerifyTrust answers success for a signer whose chain ends at a root
/// the machine does not trust (a self-signed certificate); this check turns that into
/// CERT_E_UNTRUSTEDROOT as Windows answers.
Win32Error CheckSignerChain(HANDLE state) noexcept {
    // Either lookup can fail. A missing provider, a missing signer or a signer without a chain
    // counts as no signer certificate, not as success.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer =
        provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (!signer || !signer->pChainContext)
        return kTrustNoSignerCertificate;
    // The chain's own status catches an untrusted or incomplete chain before the policy check
    // runs.
    if (signer->pChainContext->TrustStatus.dwErrorStatus &
        (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
        return kTrustUntrustedRoot;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // A policy call that itself fails is treated as an untrusted root; otherwise the policy's own
    // error, if any, is returned.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_BASE, signer->pChainContext, &policy,
                                          &status))
        return kTrustUntrustedRoot;
    return status.dwError == 0 ? kSuccess : static_cast<Win32Error>(status.dwError);
}

/// WinVerifyTrust with the Authenticode policy, without any window and without revocation
/// checks (which would go to the network), then the signer's chain.
Win32Error VerifyTrust(const std::wstring& path) noexcept {
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    // Only cached URL data is used, so verification fetches nothing over the network.
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const HWND noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
    Win32Error result = static_cast<Win32Error>(WinVerifyTrust(noWindow, &action, &data));
    // The chain is checked only after a successful verify, while the state data that
    // WinVerifyTrust kept is still open.
    if (result == kSuccess)
        result = CheckSignerChain(data.hWVTStateData);
    // The close action runs on every path and releases the state the verify action allocated; its
    // own result is ignored.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(noWindow, &action, &data);
    return result;
}

/// The certificate of the signature's first signer, found by its issuer and serial number
/// among the certificates the signature carries.
Win32Error ReadSignerCertificate(const std::wstring& path, std::vector<uint8_t>& der) {
    DWORD encoding = 0;
    DWORD contentType = 0;
    DWORD formatType = 0;
    HCERTSTORE rawStore = nullptr;
    HCRYPTMSG rawMessage = nullptr;
    // Only an embedded PKCS #7 signature in binary form is accepted; a file without one, or one
    // that cannot be read, answers kTrustNoSignature.
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(),
                          CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED, CERT_QUERY_FORMAT_FLAG_BINARY,
                          0, &encoding, &contentType, &formatType, &rawStore, &rawMessage, nullptr))
        return kTrustNoSignature;
    const Store store(rawStore);
    const Message message(rawMessage);
    // Two calls: the first asks only for the size of the signer information, and the second fills
    // a buffer of that size.
    DWORD size = 0;
    if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) || size == 0)
        return kTrustNoSignerCertificate;
    std::vector<uint8_t> buffer(size);
    if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size))
        return kTrustNoSignerCertificate;
    // The issuer and serial-number blobs point into buffer, which stays alive until the search
    // below is done.
    const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
    CERT_INFO wanted{};
    wanted.Issuer = signer->Issuer;
    wanted.SerialNumber = signer->SerialNumber;
    // CERT_FIND_SUBJECT_CERT matches a certificate by issuer and serial number, the pair that
    // identifies the signer.
    const Certificate certificate(
        CertFindCertificateInStore(store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                   CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
    if (!certificate)
        return kTrustNoSignerCertificate;
    // The DER bytes are copied out before the certificate context is freed when certificate leaves
    // scope.
    der.assign(certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded);
    return kSuccess;
}

/// A certificate file, DER or base64 (PEM).
Win32Error ReadCertificateFile(const std::wstring& path, std::vector<uint8_t>& der) {
    const void* context = nullptr;
    // CERT_QUERY_FORMAT_FLAG_ALL accepts binary and base64 encodings. A missing or unreadable file
    // also ends here as kErrorInvalidData.
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_CERT,
                          CERT_QUERY_FORMAT_FLAG_ALL, 0, nullptr, nullptr, nullptr, nullptr,
                          nullptr, &context) ||
        !context)
        return kErrorInvalidData;
    const Certificate certificate(static_cast<const CERT_CONTEXT*>(context));
    der.assign(certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded);
    return kSuccess;
}

bool StartsWithMz(const std::string& path) noexcept {
    File file;
    if (OpenForReading(path, file) != kSuccess)
        return false;
    char magic[2] = {};
    uint32_t got = 0;
    // A file that fails to open or read, or holds fewer than two bytes, counts as not a program.
    return file.Read(magic, 2, got) == kSuccess && got == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

} // namespace

Win32Error VerifyAuthenticode(const std::string& path,
                              std::vector<uint8_t>& signerCertificate) noexcept {
    try {
        const std::wstring widePath = Wide(path);
        // Trust is checked first, so a certificate is read only from a file whose signature
        // verified. The out-parameter changes only when both steps succeed.
        const Win32Error trusted = VerifyTrust(widePath);
        if (trusted != kSuccess)
            return trusted;
        std::vector<uint8_t> der;
        const Win32Error read = ReadSignerCertificate(widePath, der);
        if (read == kSuccess)
            signerCertificate = std::move(der);
        return read;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error ReadTrustedSigner(const std::string& reference,
                             std::vector<uint8_t>& signerCertificate) noexcept {
    try {
        // A reference starting with the MZ header is taken as a signed program that must itself
        // verify. Anything else, including a file that cannot be opened, is read as a certificate
        // file.
        if (StartsWithMz(reference))
            return VerifyAuthenticode(reference, signerCertificate);
        std::vector<uint8_t> der;
        const Win32Error read = ReadCertificateFile(Wide(reference), der);
        if (read == kSuccess)
            signerCertificate = std::move(der);
        return read;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// Verifies the running program's own file, so this fails whenever that file is unsigned or its
// path cannot be found.
Win32Error ReadOwnSigner(std::vector<uint8_t>& signerCertificate) noexcept {
    try {
        std::string program;
        const Win32Error found = GetProgramPath(program);
        if (found != kSuccess)
            return found;
        return VerifyAuthenticode(program, signerCertificate);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error StartProgramMinimized(const std::string& path) noexcept {
    try {
        const std::wstring program = Wide(path);
        // The path is quoted so that a path with spaces stays one argument. commandLine is a
        // writable buffer because CreateProcessW may change it.
        std::wstring commandLine = L"\"" + program + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWMINIMIZED;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, &startup, &process))
            return GetLastError();
        // Both handles are closed at once: the process keeps running and its exit is never waited
        // for.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
