// Authenticode signatures of Windows programs: whether a downloaded program carries a valid
// signature of a signer the installation trusts, before anything starts it; and the start of
// such a checked program.
//
// Error contract: the result is kSuccess or an error code; out-parameters are left untouched
// when a call fails. The codes are WinVerifyTrust's where it has one (kTrustNoSignature,
// kTrustBadDigest, ...), so both builds answer a given file alike. No function throws.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// TRUST_E_NOSIGNATURE: the file carries no Authenticode signature.
inline constexpr Win32Error kTrustNoSignature = 0x800B0100;
/// TRUST_E_BAD_DIGEST: the file's contents are not what was signed.
inline constexpr Win32Error kTrustBadDigest = 0x80096010;
/// TRUST_E_SUBJECT_FORM_UNKNOWN: not a program file whose signature can be read.
inline constexpr Win32Error kTrustSubjectFormUnknown = 0x800B0003;
/// CERT_E_UNTRUSTEDROOT: the signer's chain ends at a root the machine does not trust.
inline constexpr Win32Error kTrustUntrustedRoot = 0x800B0109;
/// TRUST_E_NO_SIGNER_CERT: the signature names a signer whose certificate is not in it.
inline constexpr Win32Error kTrustNoSignerCertificate = 0x80096002;
/// TRUST_E_CERT_SIGNATURE: the signature itself does not verify.
inline constexpr Win32Error kTrustBadSignature = 0x80096004;
/// Not a Win32 code: the file is validly signed, but by another signer than the expected one.
inline constexpr Win32Error kTrustOtherSigner = 0x800B0004; // TRUST_E_SUBJECT_NOT_TRUSTED

/// Verifies the Authenticode signature of a program file and answers its signer's certificate
/// (DER). kSuccess means: the file holds one signature, the signature verifies, the signed
/// digest is the digest of the file as it lies on disk, and the signer's chain ends at a root
/// the machine trusts. Windows: WinVerifyTrust (WINTRUST_ACTION_GENERIC_VERIFY_V2, revocation
/// not checked: the machine may be offline), then the signer certificate read with
/// CryptQueryObject / CryptMsgGetParam / CertFindCertificateInStore. Host build: the PE
/// certificate table, the PKCS#7 SignedData and the Authenticode digest checked with OpenSSL's
/// libcrypto against the system's trust store (OpenSSL's default paths, which SSL_CERT_FILE
/// and SSL_CERT_DIR redirect).
[[nodiscard]] Win32Error VerifyAuthenticode(const std::string& path,
                                            std::vector<uint8_t>& signerCertificate) noexcept;

/// The certificate (DER) of the signer this installation accepts for downloaded code, read
/// from `reference`: a signed program file (its verified signer, VerifyAuthenticode) or a
/// certificate file (DER, or PEM "BEGIN CERTIFICATE").
[[nodiscard]] Win32Error ReadTrustedSigner(const std::string& reference,
                                           std::vector<uint8_t>& signerCertificate) noexcept;

/// The file name of the certificate file that a host installation carries beside its program.
inline constexpr const char* kSignerCertificateFile = "update-signer.cer";

/// The signer of the running program: what downloaded code must be signed by. Windows: the
/// verified signer of the program's own file (an unsigned program accepts no signer). Host
/// build: its program carries no Authenticode signature, so the installation carries the
/// signer's certificate as kSignerCertificateFile in the program's folder, as trusted as the
/// program file itself.
[[nodiscard]] Win32Error ReadOwnSigner(std::vector<uint8_t>& signerCertificate) noexcept;

/// Starts a downloaded program with its window minimized and focused (SW_SHOWMINIMIZED),
/// without waiting and without arguments. The host build starts no Windows program and
/// answers kErrorNotSupported.
[[nodiscard]] Win32Error StartProgramMinimized(const std::string& path) noexcept;

} // namespace platform
