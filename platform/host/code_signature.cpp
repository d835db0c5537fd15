// Only the emulation of Windows calls on a Wine prefix lives in platform/host: here the
// Authenticode check of a PE file with OpenSSL's libcrypto, the host installation's signer
// certificate, and the refusal to start a Windows program.
#include "platform/code_signature.h"

#include "platform/files.h"
#include "platform/host/authenticode_format.h"
#include "platform/system.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace platform {
namespace {

// Freer turns an OpenSSL free function into a unique_ptr deleter, so each owned OpenSSL object
// below is released on every early return.
template <auto Free> struct Freer {
    template <typename T> void operator()(T* object) const noexcept { Free(object); }
};
using Pkcs7 = std::unique_ptr<PKCS7, Freer<PKCS7_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO_free>>;
using Store = std::unique_ptr<X509_STORE, Freer<X509_STORE_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX_free>>;
// sk_X509_free releases the stack itself but not the certificates in it; the stack from
// PKCS7_get0_signers points at certificates that the PKCS7 structure owns.
struct SignersFreer {
    void operator()(STACK_OF(X509) * signers) const noexcept { sk_X509_free(signers); }
};
using Signers = std::unique_ptr<STACK_OF(X509), SignersFreer>;

/// SPC_INDIRECT_DATA_OBJID: the content type of an Authenticode signature.
constexpr std::string_view kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";

// Reads in a loop because one Read may return fewer bytes than asked; if the file ends early,
// bytes is shrunk to what actually arrived.
Win32Error ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    File file;
    Win32Error result = OpenForReading(path, file);
    if (result != kSuccess)
        return result;
    uint64_t size = 0;
    if ((result = file.Size(size)) != kSuccess)
        return result;
    // Sizes above 0x7fffffff are refused before resizing, which also keeps every Read length
    // within uint32_t.
    if (size > 0x7fffffff)
        return kErrorNotEnoughMemory;
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        uint32_t got = 0;
        result = file.Read(bytes.data() + done, static_cast<uint32_t>(bytes.size() - done), got);
        if (result != kSuccess)
            return result;
        // A read of zero bytes means no more data, so stopping here ends the loop when the file is
        // shorter than Size reported.
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    return kSuccess;
}

// i2d_X509 allocates the encoding when given a null buffer pointer; it is copied out and freed
// with OPENSSL_free. An empty result means encoding failed, and callers turn that into an error.
std::vector<uint8_t> Der(X509* certificate) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return {};
    std::vector<uint8_t> bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

/// The Authenticode digest of the file's bytes over the layout's ranges.
bool FileDigest(std::span<const uint8_t> file, const host::PeSignatureLayout& layout,
                const EVP_MD* algorithm, std::vector<uint8_t>& digest) {
    // The layout's ranges are hashed in their listed order; any failing OpenSSL step returns
    // false, which VerifySignedFile reports as a bad digest.
    const DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1)
        return false;
    for (const host::ByteRange& range : layout.digestRanges)
        if (EVP_DigestUpdate(context.get(), file.data() + range.offset, range.size) != 1)
            return false;
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), value, &length) != 1)
        return false;
    digest.assign(value, value + length);
    return true;
}

/// The digest algorithm named by an object identifier's DER content bytes.
const EVP_MD* DigestByOid(std::span<const uint8_t> oidContent) {
    // Rebuilds a whole DER object identifier from tag 0x06, one short-form length byte and the
    // content, so d2i_ASN1_OBJECT can parse it. Content over 127 bytes would need a long-form
    // length and is refused.
    std::vector<uint8_t> der = {0x06, static_cast<uint8_t>(oidContent.size())};
    if (oidContent.size() > 127)
        return nullptr;
    der.insert(der.end(), oidContent.begin(), oidContent.end());
    const unsigned char* at = der.data();
    ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &at, static_cast<long>(der.size()));
    if (!object)
        return nullptr;
    const int nid = OBJ_obj2nid(object);
    ASN1_OBJECT_free(object);
    // Accepts only SHA-1 and the SHA-2 digests; any other identifier, known or unknown, yields
    // null, and the caller reports kTrustBadDigest.
    switch (nid) {
    case NID_sha1:
    case NID_sha256:
    case NID_sha384:
    case NID_sha512:
        return EVP_get_digestbynid(nid);
    default:
        return nullptr;
    }
}

/// Whether the certificate may sign code: without an extended key usage it may sign
/// anything; with one, code signing must be among its purposes (as Windows' Authenticode
/// policy asks).
bool MaySignCode(X509* certificate) {
    // OpenSSL returns UINT32_MAX when the certificate has no extended key usage extension.
    const uint32_t usage = X509_get_extended_key_usage(certificate);
    return usage == UINT32_MAX || (usage & XKU_CODE_SIGN) != 0;
}

/// The machine's trust store (OpenSSL's default paths), read once per process: reading the
/// system's bundle takes longer than a whole check.
X509_STORE* MachineTrustStore() {
    // A function-local static is initialised once and is never freed. A failed set-up caches null,
    // so every later call returns kErrorNotEnoughMemory without trying again. The purpose is
    // widened to any; the code-signing rule is checked separately by MaySignCode.
    static X509_STORE* const store = [] {
        Store made(X509_STORE_new());
        if (!made || X509_STORE_set_default_paths(made.get()) != 1 ||
            X509_STORE_set_purpose(made.get(), X509_PURPOSE_ANY) != 1)
            return static_cast<X509_STORE*>(nullptr);
        return made.release();
    }();
    return store;
}

// Checks run in this order: the PE layout, the PKCS#7 SignedData, the indirect-data content type
// with exactly one signer, the indirect digest, the signature and its chain, the signer's key
// usage, and last the file digest. signer is written only on kSuccess.
Win32Error VerifySignedFile(std::span<const uint8_t> file, std::vector<uint8_t>& signer) {
    host::PeSignatureLayout layout;
    const Win32Error read = host::ReadPeSignatureLayout(file, layout);
    if (read != kSuccess)
        return read;

    const unsigned char* at = file.data() + layout.signedData.offset;
    // d2i_PKCS7 parses at most layout.signedData.size bytes starting at the signature's offset in
    // the file.
    const Pkcs7 pkcs7(d2i_PKCS7(nullptr, &at, static_cast<long>(layout.signedData.size)));
    if (!pkcs7 || !PKCS7_type_is_signed(pkcs7.get()) || !pkcs7->d.sign->contents)
        return kTrustNoSignature;
    PKCS7* content = pkcs7->d.sign->contents;
    char type[64] = {};
    // With no_name set to 1, OBJ_obj2txt writes the dotted numeric form. An identifier longer than
    // the 64-byte buffer is cut short and then fails the comparison.
    OBJ_obj2txt(type, sizeof type, content->type, 1);
    if (kIndirectDataOid != type || !content->d.other ||
        content->d.other->type != V_ASN1_SEQUENCE || !content->d.other->value.sequence)
        return kTrustNoSignature;
    if (sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(pkcs7.get())) != 1)
        return kTrustNoSignature;

    const ASN1_STRING* sequence = content->d.other->value.sequence;
    const std::span<const uint8_t> indirect(ASN1_STRING_get0_data(sequence),
                                            static_cast<size_t>(ASN1_STRING_length(sequence)));
    host::IndirectDigest signedDigest;
    std::span<const uint8_t> signedBytes;
    // signedDigest receives the digest algorithm's identifier content and the expected file
    // digest. signedBytes is a view into the PKCS#7 data, passed below as the detached content.
    if (!host::ReadIndirectDigest(indirect, signedDigest, signedBytes))
        return kTrustNoSignature;

    // The signature covers the indirect data's content bytes; its signer must chain to a
    // root of the machine's trust store.
    X509_STORE* store = MachineTrustStore();
    if (!store)
        return kErrorNotEnoughMemory;
    // Each call builds a new read-only memory BIO over signedBytes, because PKCS7_verify reads its
    // data BIO to the end and a second check needs fresh input.
    const auto verify = [&](int flags) {
        const Bio data(BIO_new_mem_buf(signedBytes.data(), static_cast<int>(signedBytes.size())));
        return data && PKCS7_verify(pkcs7.get(), nullptr, store, data.get(), nullptr, flags) == 1;
    };
    if (!verify(0)) {
        // Tell an untrusted signer from a signature that does not verify.
        return verify(PKCS7_NOVERIFY) ? kTrustUntrustedRoot : kTrustBadSignature;
    }
    // The signer is looked up among the certificates carried inside the signature; exactly one
    // must be found.
    const Signers signers(PKCS7_get0_signers(pkcs7.get(), nullptr, 0));
    if (!signers || sk_X509_num(signers.get()) != 1)
        return kTrustNoSignerCertificate;
    X509* signerCertificate = sk_X509_value(signers.get(), 0);
    if (!MaySignCode(signerCertificate))
        return kTrustBadSignature;

    // The four-iterator std::equal also requires equal lengths, so a digest of a different size
    // counts as a mismatch.
    const EVP_MD* algorithm = DigestByOid(signedDigest.algorithm);
    std::vector<uint8_t> fileDigest;
    if (!algorithm || !FileDigest(file, layout, algorithm, fileDigest) ||
        !std::equal(fileDigest.begin(), fileDigest.end(), signedDigest.digest.begin(),
                    signedDigest.digest.end()))
        return kTrustBadDigest;
    // An encoding failure is reported as kErrorNotEnoughMemory.
    std::vector<uint8_t> der = Der(signerCertificate);
    if (der.empty())
        return kErrorNotEnoughMemory;
    signer = std::move(der);
    return kSuccess;
}

// The bytes are read as PEM when the BEGIN marker appears anywhere in them, and as DER otherwise;
// PEM yields only its first certificate. The result is re-encoded as DER, so callers get the same
// form whatever the input was.
Win32Error ReadCertificate(std::span<const uint8_t> bytes, std::vector<uint8_t>& der) {
    constexpr std::string_view kPemBegin = "-----BEGIN CERTIFICATE-----";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Certificate certificate;
    if (text.find(kPemBegin) != std::string_view::npos) {
        const Bio pem(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        if (pem)
            certificate.reset(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr));
    } else {
        const unsigned char* at = bytes.data();
        certificate.reset(d2i_X509(nullptr, &at, static_cast<long>(bytes.size())));
    }
    if (!certificate)
        return kErrorInvalidData;
    std::vector<uint8_t> read = Der(certificate.get());
    if (read.empty())
        return kErrorInvalidData;
    der = std::move(read);
    return kSuccess;
}

} // namespace

// A bad_alloc from reading or checking becomes kErrorNotEnoughMemory.
Win32Error VerifyAuthenticode(const std::string& path,
                              std::vector<uint8_t>& signerCertificate) noexcept {
    try {
        std::vector<uint8_t> file;
        const Win32Error read = ReadWholeFile(path, file);
        if (read != kSuccess)
            return read;
        return VerifySignedFile(file, signerCertificate);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// A reference starting with "MZ" is treated as a PE file, and the signer certificate of its
// verified signature is used. Any other file is read as a certificate.
Win32Error ReadTrustedSigner(const std::string& reference,
                             std::vector<uint8_t>& signerCertificate) noexcept {
    try {
        std::vector<uint8_t> bytes;
        const Win32Error read = ReadWholeFile(reference, bytes);
        if (read != kSuccess)
            return read;
        if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')
            return VerifySignedFile(bytes, signerCertificate);
        return ReadCertificate(bytes, signerCertificate);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// Joins the program's folder, up to and including its last backslash, with kSignerCertificateFile;
// a program path with no backslash gives kErrorPathNotFound.
Win32Error ReadOwnSigner(std::vector<uint8_t>& signerCertificate) noexcept {
    try {
        std::string program;
        const Win32Error found = GetProgramPath(program);
        if (found != kSuccess)
            return found;
        const size_t folderEnd = program.find_last_of('\\');
        if (folderEnd == std::string::npos)
            return kErrorPathNotFound;
        return ReadTrustedSigner(program.substr(0, folderEnd + 1) + kSignerCertificateFile,
                                 signerCertificate);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// Starting a program is refused with kErrorNotSupported in every case.
Win32Error StartProgramMinimized(const std::string&) noexcept {
    return kErrorNotSupported;
}

} // namespace platform
