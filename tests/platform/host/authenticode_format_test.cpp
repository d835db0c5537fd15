// The PE certificate table and the digest ranges read from a small made-up PE32+ file, with
// the ways a downloaded file can be broken.
#include "platform/code_signature.h"
#include "platform/host/authenticode_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace platform::host {
namespace {

// The PE header starts at 0x40 (64), and the optional header follows its 4-byte signature and
// 20-byte file header, at 88.
constexpr size_t kPe = 0x40;
constexpr size_t kOptional = kPe + 24;
// In PE32+ the checksum lies 64 bytes into the optional header (152), and the security entry, the
// fifth data directory at 8 bytes each, lies at 232. The headers end after a 240-byte optional
// header, at 328.
constexpr size_t kChecksum = kOptional + 64;
constexpr size_t kSecurityEntry = kOptional + 112 + 4 * 8;
constexpr size_t kHeaders = kOptional + 240;

// Writes are little-endian: Put16 keeps only the low 16 bits, and Put32 is two Put16 calls with
// the low half first.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    Put16(bytes, at, value & 0xffff);
    Put16(bytes, at + 2, value >> 16);
}

/// Headers, 64 bytes of "code", then a certificate table of one PKCS#7 entry of 8 bytes.
std::vector<uint8_t> SignedPe() {
    // The file is 408 bytes: headers up to 328, code up to 392, then the 16-byte table. Its 8-byte
    // entry header leaves 8 bytes of signed data at 400.
    std::vector<uint8_t> file(kHeaders + 64 + 16, 0);
    file[0] = 'M';
    file[1] = 'Z';
    Put32(file, 0x3c, kPe);
    Put32(file, kPe, 0x00004550);
    // This is the size of the optional header, which fixes where the headers end (kHeaders).
    Put16(file, kPe + 20, 240);
    Put16(file, kOptional, 0x20b);
    // Sixteen data directories means the security entry at index 4 is present; one broken-file
    // case lowers this count to 4.
    Put32(file, kOptional + 108, 16);
    const size_t table = kHeaders + 64;
    // The security entry holds the file offset and size of the certificate table.
    Put32(file, kSecurityEntry, static_cast<uint32_t>(table));
    Put32(file, kSecurityEntry + 4, 16);
    // These are the one table entry's length, revision and PKCS#7 certificate type.
    Put32(file, table, 16);
    Put16(file, table + 4, 0x0200);
    Put16(file, table + 6, 0x0002);
    return file;
}

// Worked: the ranges are [0,152), then [156,232) of 76 bytes, then [240,392) of 152 bytes. They
// skip the 4-byte checksum and the 8-byte security entry, and they stop where the table starts.
TEST(AuthenticodeFormatTest, TheDigestLeavesOutChecksumDirectoryEntryAndTable) {
    PeSignatureLayout layout;
    ASSERT_EQ(ReadPeSignatureLayout(SignedPe(), layout), kSuccess);
    ASSERT_EQ(layout.digestRanges.size(), 3u);
    EXPECT_EQ(layout.digestRanges[0].offset, 0u);
    EXPECT_EQ(layout.digestRanges[0].size, kChecksum);
    EXPECT_EQ(layout.digestRanges[1].offset, kChecksum + 4);
    EXPECT_EQ(layout.digestRanges[1].size, kSecurityEntry - kChecksum - 4);
    EXPECT_EQ(layout.digestRanges[2].offset, kSecurityEntry + 8);
    EXPECT_EQ(layout.digestRanges[2].size, kHeaders + 64 - kSecurityEntry - 8);
    EXPECT_EQ(layout.signedData.offset, kHeaders + 64 + 8);
    EXPECT_EQ(layout.signedData.size, 8u);

    // Bytes appended after the table are hashed, so they cannot ride along unseen.
    std::vector<uint8_t> appended = SignedPe();
    // Five bytes past the table's end at 408 become a fourth range at 408 of size 5.
    appended.resize(appended.size() + 5, 0xaa);
    ASSERT_EQ(ReadPeSignatureLayout(appended, layout), kSuccess);
    ASSERT_EQ(layout.digestRanges.size(), 4u);
    EXPECT_EQ(layout.digestRanges[3].offset, SignedPe().size());
    EXPECT_EQ(layout.digestRanges[3].size, 5u);
}

TEST(AuthenticodeFormatTest, BrokenFilesAnswerTheirCode) {
    struct Case {
        const char* name;
        void (*spoil)(std::vector<uint8_t>&);
        Win32Error result;
    };
    // The first four cases break the PE structure and give kTrustSubjectFormUnknown. The rest
    // leave a readable PE whose certificate table is missing or bad, and they give
    // kTrustNoSignature.
    const Case cases[] = {
        {"empty", [](std::vector<uint8_t>& f) { f.clear(); }, kTrustSubjectFormUnknown},
        {"no MZ", [](std::vector<uint8_t>& f) { f[0] = 'X'; }, kTrustSubjectFormUnknown},
        {"PE header past the end", [](std::vector<uint8_t>& f) { Put32(f, 0x3c, 0xfffffff0); },
         kTrustSubjectFormUnknown},
        {"unknown optional header", [](std::vector<uint8_t>& f) { Put16(f, kOptional, 0x107); },
         kTrustSubjectFormUnknown},
        {"no security directory", [](std::vector<uint8_t>& f) { Put32(f, kOptional + 108, 4); },
         kTrustNoSignature},
        {"empty table", [](std::vector<uint8_t>& f) { Put32(f, kSecurityEntry, 0); },
         kTrustNoSignature},
        {"table past the end",
         [](std::vector<uint8_t>& f) { Put32(f, kSecurityEntry + 4, 0xffffff00); },
         kTrustNoSignature},
        {"table inside the headers",
         [](std::vector<uint8_t>& f) { Put32(f, kSecurityEntry, 0x10); }, kTrustNoSignature},
        {"entry longer than the table",
         [](std::vector<uint8_t>& f) { Put32(f, kHeaders + 64, 17); }, kTrustNoSignature},
        {"not PKCS#7", [](std::vector<uint8_t>& f) { Put16(f, kHeaders + 64 + 6, 1); },
         kTrustNoSignature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = SignedPe();
        c.spoil(file);
        PeSignatureLayout layout;
        // This is a sentinel: a failed read must leave the output layout as it was.
        layout.signedData = {1, 1};
        EXPECT_EQ(ReadPeSignatureLayout(file, layout), c.result);
        EXPECT_EQ(layout.signedData.offset, 1u); // untouched
    }
}

TEST(AuthenticodeFormatTest, IndirectDataGivesItsDigestAndTheSignedBytes) {
    // SEQUENCE { SEQUENCE { OID 1.2 }, SEQUENCE { SEQUENCE { OID sha256, NULL }, OCTET 2 } }
    const std::vector<uint8_t> der = {0x30, 0x19, 0x30, 0x03, 0x06, 0x01, 0x2a, 0x30, 0x12,
                                      0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                                      0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x01, 0x77};
    IndirectDigest digest;
    std::span<const uint8_t> content;
    ASSERT_TRUE(ReadIndirectDigest(der, digest, content));
    EXPECT_EQ(digest.algorithm.size(), 9u);
    ASSERT_EQ(digest.digest.size(), 1u);
    EXPECT_EQ(digest.digest[0], 0x77);
    // The signed content starts after the outer SEQUENCE's tag and one-byte length, two bytes in.
    EXPECT_EQ(content.data(), der.data() + 2);
    EXPECT_EQ(content.size(), der.size() - 2);

    // Every truncated prefix, from empty up to one byte short, must be rejected.
    for (size_t cut = 0; cut < der.size(); ++cut)
        EXPECT_FALSE(ReadIndirectDigest(std::span(der).first(cut), digest, content)) << cut;
}

} // namespace
} // namespace platform::host
