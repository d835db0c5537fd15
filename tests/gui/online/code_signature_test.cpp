// Authenticode checks of real signed programs, made at test time by osslsigncode with the
// machine's test authority: the same answers from WinVerifyTrust under Wine and from the host
// build's own check.
#include "platform/code_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lmx::testing {
namespace {

std::string SignedFile(const std::string& name) {
    // The folder named by LMX_SIGNED_UPDATERS is joined with "/", and all slashes are turned into
    // backslashes for the Windows-style path.
    std::string path = std::string(LMX_SIGNED_UPDATERS) + "/" + name;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

TEST(CodeSignatureTest, OnlyAValidSignatureOfATrustedSignerPasses) {
    std::vector<uint8_t> maker;
    // ReadTrustedSigner reads the same signer bytes from a signed program and from the certificate
    // file, and they must match.
    ASSERT_EQ(platform::ReadTrustedSigner(SignedFile("program-signed.exe"), maker),
              platform::kSuccess);
    std::vector<uint8_t> makerCertificate;
    ASSERT_EQ(platform::ReadTrustedSigner(SignedFile("update-signer.cer"), makerCertificate),
              platform::kSuccess);
    EXPECT_EQ(makerCertificate, maker);

    struct Case {
        const char* file;
        platform::Win32Error result; ///< kAnyFailure: the builds' codes differ
        bool byMaker;
    };
    // This value marks cases where only failure is checked, since the two builds return different
    // codes.
    constexpr platform::Win32Error kAnyFailure = 0xffffffff;
    for (const Case& c : {Case{"updater-signed.exe", platform::kSuccess, true},
                          Case{"updater-other-signer.exe", platform::kSuccess, false},
                          Case{"updater-unsigned.exe", platform::kTrustNoSignature, false},
                          Case{"updater-changed.exe", platform::kTrustBadDigest, false},
                          Case{"updater-self-signed.exe", platform::kTrustUntrustedRoot, false},
                          Case{"updater-forged-signature.exe", platform::kTrustBadSignature, false},
                          Case{"update-signer.cer", kAnyFailure, false},
                          Case{"missing.exe", platform::kErrorFileNotFound, false}}) {
        SCOPED_TRACE(c.file);
        // The {0xee} preload shows that a failed check leaves the caller's signer untouched.
        std::vector<uint8_t> signer = {0xee};
        const platform::Win32Error result =
            platform::VerifyAuthenticode(SignedFile(c.file), signer);
        if (c.result == kAnyFailure)
            EXPECT_NE(result, platform::kSuccess) << std::hex << result;
        else
            EXPECT_EQ(result, c.result) << std::hex << result;
        // updater-other-signer.exe passes verification yet yields a signer other than the maker's.
        // Verification alone therefore does not tell the maker's files from others; comparing the
        // signer does.
        if (c.result == platform::kSuccess)
            EXPECT_EQ(signer == maker, c.byMaker);
        else
            EXPECT_EQ(signer, std::vector<uint8_t>{0xee}); // untouched
    }
}

} // namespace
} // namespace lmx::testing
