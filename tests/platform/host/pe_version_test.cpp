// The PE version reader over small PE files (the seed files of its fuzz target, made to the
// layout Windows programs have): 64- and 32-bit headers, the 16-bit form of the version block,
// no resources, cut files and damaged fields.
#include "platform/host/pe_version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::host {
namespace {

// Seed reads a seed file whole from the fuzz corpus under LMX_SOURCE_DIR, or under the working
// folder when that variable is unset. A file that cannot be opened gives an empty vector, which
// callers catch with their emptiness or size checks.
std::vector<uint8_t> Seed(const std::string& name) {
    const char* source = std::getenv("LMX_SOURCE_DIR");
    std::ifstream in(std::string(source != nullptr ? source : ".") +
                         "/fuzz/corpus/pe_version_fuzz/" + name,
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

TEST(PeVersionTest, WholeFiles) {
    // Each seed must give its listed error. The three seeds that succeed must all carry the same
    // fixed file version, so they describe one program in three layouts.
    const struct {
        const char* seed;
        Win32Error error;
    } cases[] = {
        {"pe64_version.bin", kSuccess},
        {"pe32_version.bin", kSuccess},
        {"pe64_key16.bin", kSuccess},
        {"pe64_no_resources.bin", kErrorResourceTypeNotFound},
        {"truncated.bin", kErrorResourceTypeNotFound},
        {"text.bin", kErrorBadExeFormat},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> file = Seed(c.seed);
        ASSERT_FALSE(file.empty()) << c.seed;
        FixedFileInfo info;
        EXPECT_EQ(VersionFromPeImage(file, info), c.error) << c.seed;
        if (c.error == kSuccess) {
            // 0xFEEF04BD is the signature every VS_FIXEDFILEINFO starts with.
            EXPECT_EQ(info.signature, 0xFEEF04BDu) << c.seed;
            EXPECT_EQ(info.fileVersionMS, 0x00060001u) << c.seed;
            EXPECT_EQ(info.fileVersionLS, 0x1DB1446Au) << c.seed;
        }
    }
}

TEST(PeVersionTest, EveryCutOfAFileFailsUntilTheVersionBlockIsWhole) {
    const std::vector<uint8_t> file = Seed("pe64_version.bin");
    ASSERT_EQ(file.size(), 704u);
    // The resource section begins at raw offset 0x200, 88 bytes of resource directories follow,
    // then the 92-byte version block: 512 + 88 + 92 = 692. The last 12 of the 704 bytes are not
    // needed.
    const size_t blockEnd = 0x200 + 88 + 92; // the section, the directories, the block
    // The length runs from 0 through the full size, so both the empty span and the whole file are
    // tried. Shorter cuts only need to fail with some error, not a particular one.
    for (size_t length = 0; length <= file.size(); ++length) {
        FixedFileInfo info;
        const Win32Error error =
            VersionFromPeImage(std::span<const uint8_t>(file.data(), length), info);
        if (length >= blockEnd)
            EXPECT_EQ(error, kSuccess) << length;
        else
            EXPECT_NE(error, kSuccess) << length;
    }
}

TEST(PeVersionTest, HeadersBeyondTheFirstBytesAreAskedFor) {
    std::vector<uint8_t> file = Seed("pe64_version.bin");
    PeResourceSection section;
    size_t needed = 0;
    EXPECT_EQ(LocatePeResources(std::span<const uint8_t>(file.data(), 100), section, needed),
              kErrorMoreData);
    // 64 (DOS header) + 24 (PE signature and file header) + 240 (64-bit optional header) + 40 (one
    // section header) = 368 bytes.
    EXPECT_EQ(needed, 64u + 24 + 240 + 40) << "through the section table";
    ASSERT_EQ(LocatePeResources(file, section, needed), kSuccess);
    EXPECT_EQ(section.directoryRva, 0x1000u);
    EXPECT_EQ(section.rawOffset, 0x200u);

    // A PE header said to lie far beyond the file.
    file[0x3C] = 0xFF;
    file[0x3D] = 0xFF;
    file[0x3E] = 0xFF;
    file[0x3F] = 0x7F;
    EXPECT_EQ(LocatePeResources(file, section, needed), kErrorMoreData);
    FixedFileInfo info;
    EXPECT_EQ(VersionFromPeImage(file, info), kErrorBadExeFormat);
}

TEST(PeVersionTest, DamagedFieldsAnswerCodes) {
    const std::vector<uint8_t> good = Seed("pe64_version.bin");
    // In the case table, 64 + 24 is the start of the optional header, and 112 + 16 is its resource
    // data directory. At 0x200 + 16, 24 + 16 and 48 + 23 lie the entries of the three directory
    // levels: type, name and language. 0x200 + 72 holds the data entry's RVA, and block + 2 the
    // version block's value length.
    const size_t block = 0x200 + 88;
    const struct {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
        Win32Error error;
    } cases[] = {
        {"no PE signature", 64, {'X'}, kErrorBadExeFormat},
        {"unknown optional header", 64 + 24, {0x0B, 0x03}, kErrorBadExeFormat},
        {"no resource directory", 64 + 24 + 112 + 16, {0, 0, 0, 0}, kErrorResourceTypeNotFound},
        {"resources in no section", 64 + 24 + 112 + 16, {0, 0, 0, 9}, kErrorResourceTypeNotFound},
        {"no version type", 0x200 + 16, {15}, kErrorResourceTypeNotFound},
        {"version type not a directory", 0x200 + 23, {0}, kErrorResourceTypeNotFound},
        {"no name 1", 0x200 + 24 + 16, {2}, kErrorResourceTypeNotFound},
        {"a directory where the data belongs", 0x200 + 48 + 23, {0x80}, kErrorResourceTypeNotFound},
        {"data before the section", 0x200 + 72 + 1, {0}, kErrorResourceDataNotFound},
        {"data beyond the section", 0x200 + 72 + 1, {0x20}, kErrorResourceDataNotFound},
        {"a value too short", block + 2, {51}, kErrorInvalidData},
        {"a key without its end", block + 6, std::vector<uint8_t>(92 - 6, 'A'), kErrorInvalidData},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file = good;
        std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + static_cast<ptrdiff_t>(c.at));
        FixedFileInfo info;
        // A value other than any real version, so a failing call that wrote into the output would
        // show.
        info.fileVersionMS = 7;
        EXPECT_EQ(VersionFromPeImage(file, info), c.error) << c.what;
        EXPECT_EQ(info.fileVersionMS, 7u) << "untouched: " << c.what;
    }
}

} // namespace
} // namespace platform::host
