// The parts of a signed PE file that an Authenticode check reads, from the file's own bytes:
// the certificate table with its PKCS#7 SignedData, the byte ranges the PE digest covers, and
// the digest that the signature's SpcIndirectDataContent carries. Pure functions over byte
// spans: every offset and length read from the file is checked against the bytes at hand, so
// any input answers a code and never reads outside the span.
#pragma once

#include "platform/errors.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::host {

/// A range of the file's bytes.
struct ByteRange {
    size_t offset = 0;
    size_t size = 0;
};

/// What a PE file's headers say about its signature.
struct PeSignatureLayout {
    /// The ranges hashed for the Authenticode digest, in order: the whole file but the
    /// header's checksum, the certificate table's directory entry and the table itself.
    std::vector<ByteRange> digestRanges;
    /// The DER of the first certificate of the table (a PKCS#7 SignedData); empty when the
    /// file carries no certificate table.
    ByteRange signedData;
};

/// Reads the DOS and PE headers and the certificate table of a whole file. Answers
/// kTrustSubjectFormUnknown for a file that is not a PE file, kTrustNoSignature for one whose
/// certificate table is missing, empty, out of the file's bounds or holds no PKCS#7 entry.
Win32Error ReadPeSignatureLayout(std::span<const uint8_t> file, PeSignatureLayout& layout);

/// The digest inside an SpcIndirectDataContent: the algorithm's object identifier (its DER
/// content bytes) and the digest value.
struct IndirectDigest {
    std::span<const uint8_t> algorithm;
    std::span<const uint8_t> digest;
};

/// Reads the DER of SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
/// messageDigest DigestInfo }. `contentBytes` is set to the bytes inside the outer SEQUENCE,
/// which are what the signature's message digest covers. False for anything else.
bool ReadIndirectDigest(std::span<const uint8_t> der, IndirectDigest& digest,
                        std::span<const uint8_t>& contentBytes);

} // namespace platform::host
