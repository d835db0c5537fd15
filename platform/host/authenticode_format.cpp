// Only the emulation of Windows calls on a Wine prefix lives in platform/host: here the PE
// certificate table and the Authenticode structures, read from bytes.
#include "platform/host/authenticode_format.h"

#include "platform/code_signature.h"

namespace platform::host {
namespace {

// Reads two bytes at `at` as a little-endian value; the caller must already have checked that at +
// 2 does not pass the end of the span.
uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
// Four-byte little-endian read; as with Le16, bounds are checked by the caller beforehand.
uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
// Index of the certificate table among the optional header's data directories, each of which is 8
// bytes (address, size).
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint16_t kWinCertRevision2 = 0x0200;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;
// A certificate entry begins with a 32-bit length, then a 16-bit revision at +4 and a 16-bit type
// at +6; the DER follows.
constexpr size_t kWinCertHeader = 8;

/// One DER element: its tag, its content and the bytes after it.
struct DerElement {
    uint8_t tag = 0;
    std::span<const uint8_t> content;
    std::span<const uint8_t> rest;
};

// A short-form length is the second byte itself. A long form such as 0x82 0x01 0x00 gives count 2,
// length 256 and header 4. The final check keeps both subspans inside `bytes`.
bool ReadDer(std::span<const uint8_t> bytes, DerElement& element) {
    if (bytes.size() < 2)
        return false;
    element.tag = bytes[0];
    size_t length = bytes[1];
    size_t header = 2;
    if (length & 0x80) {
        const size_t count = length & 0x7f;
        if (count == 0 || count > 4 || bytes.size() < 2 + count)
            return false; // indefinite lengths have no place in DER
        length = 0;
        for (size_t i = 0; i < count; ++i)
            length = length << 8 | bytes[2 + i];
        header += count;
    }
    if (length > bytes.size() - header)
        return false;
    element.content = bytes.subspan(header, length);
    element.rest = bytes.subspan(header + length);
    return true;
}

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kObjectIdentifier = 0x06;
constexpr uint8_t kOctetString = 0x04;

} // namespace

Win32Error ReadPeSignatureLayout(std::span<const uint8_t> file, PeSignatureLayout& layout) {
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z')
        return kTrustSubjectFormUnknown;
    // The 32-bit value at 0x3c is the offset of the PE header. The check after it leaves room for
    // the 4-byte signature and the 20-byte file header, whose optional-header size sits at pe +
    // 20.
    const size_t pe = Le32(file, 0x3c);
    if (pe > file.size() || file.size() - pe < 24 || Le32(file, pe) != 0x00004550)
        return kTrustSubjectFormUnknown;
    const size_t optional = pe + 24;
    const size_t optionalSize = Le16(file, pe + 20);
    if (optionalSize > file.size() - optional || optionalSize < 2)
        return kTrustSubjectFormUnknown;
    const uint16_t magic = Le16(file, optional);
    if (magic != kPe32Magic && magic != kPe32PlusMagic)
        return kTrustSubjectFormUnknown;
    // The data-directory count sits 92 bytes into a PE32 optional header and 108 into a PE32+ one.
    // The checksum is at +64 in both forms.
    const size_t countAt = optional + (magic == kPe32Magic ? 92 : 108);
    const size_t directories = countAt + 4;
    if (countAt + 4 > optional + optionalSize)
        return kTrustSubjectFormUnknown;
    const size_t checksum = optional + 64;
    const uint32_t count = Le32(file, countAt);
    const size_t securityEntry = directories + kSecurityDirectory * 8;
    // With four or fewer directories the file has no certificate-table entry at all, so it is read
    // as unsigned rather than malformed.
    if (count <= kSecurityDirectory || securityEntry + 8 > optional + optionalSize)
        return kTrustNoSignature;

    // The table's address is a file offset, not a virtual address.
    const size_t tableOffset = Le32(file, securityEntry);
    const size_t tableSize = Le32(file, securityEntry + 4);
    // Requiring the table to lie after its own directory entry keeps the size of the third digest
    // range from going below zero.
    if (tableOffset == 0 || tableSize < kWinCertHeader || tableOffset > file.size() ||
        tableSize > file.size() - tableOffset || tableOffset < securityEntry + 8)
        return kTrustNoSignature;
    const size_t entryLength = Le32(file, tableOffset);
    if (entryLength < kWinCertHeader || entryLength > tableSize ||
        Le16(file, tableOffset + 4) != kWinCertRevision2 ||
        Le16(file, tableOffset + 6) != kWinCertTypePkcsSignedData)
        return kTrustNoSignature;

    PeSignatureLayout read;
    // Example: a PE32 file with pe 0x80 has its checksum at 0xD8 and its entry at 0x118. With a
    // table at 0x400 the ranges are {0,0xD8}, {0xDC,0x3C} and {0x120,0x2E0}.
    read.digestRanges = {{0, checksum},
                         {checksum + 4, securityEntry - checksum - 4},
                         {securityEntry + 8, tableOffset - securityEntry - 8}};
    // Bytes after the table (none in a file as Windows writes it) are hashed too, so nothing
    // can be appended unseen.
    const size_t tableEnd = tableOffset + tableSize;
    if (tableEnd < file.size())
        read.digestRanges.push_back({tableEnd, file.size() - tableEnd});
    // Only the first certificate entry is taken, without its 8-byte header. Because `layout` is
    // assigned only here, it is left untouched on every failure.
    read.signedData = {tableOffset + kWinCertHeader, entryLength - kWinCertHeader};
    layout = std::move(read);
    return kSuccess;
}

// The spans written on success point into `der`, so they are valid only while those bytes live.
// Elements after DigestInfo and the algorithm's parameters after its identifier are not read.
bool ReadIndirectDigest(std::span<const uint8_t> der, IndirectDigest& digest,
                        std::span<const uint8_t>& contentBytes) {
    DerElement outer;
    if (!ReadDer(der, outer) || outer.tag != kSequence)
        return false;
    DerElement data;
    DerElement digestInfo;
    if (!ReadDer(outer.content, data) || data.tag != kSequence || !ReadDer(data.rest, digestInfo) ||
        digestInfo.tag != kSequence)
        return false;
    DerElement algorithm;
    DerElement value;
    if (!ReadDer(digestInfo.content, algorithm) || algorithm.tag != kSequence ||
        !ReadDer(algorithm.rest, value) || value.tag != kOctetString)
        return false;
    DerElement oid;
    if (!ReadDer(algorithm.content, oid) || oid.tag != kObjectIdentifier || oid.content.empty())
        return false;
    digest.algorithm = oid.content;
    digest.digest = value.content;
    contentBytes = outer.content;
    return true;
}

} // namespace platform::host
