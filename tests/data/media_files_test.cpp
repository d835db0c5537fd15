// The media of data/languages by their headers: the sizes the windows give them and the forms
// every Windows loader reads (icons with 16 and 32 pixel 32-bit images and AND masks,
// uncompressed bitmaps, baseline JPEG, PCM WAVE). The Windows build also loads them for real.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadMedia(const std::string& name) {
    const char* source = std::getenv("LMX_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : "") + "/data/languages/" + name,
                     std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

/// Little-endian (or, for JPEG, big-endian) numbers; 0 past the end, so a short file fails
/// the comparisons instead of reading out of bounds.
uint32_t Le(const Bytes& b, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | (at + i < b.size() ? b[at + i] : 0);
    return value;
}
uint32_t Be16(const Bytes& b, size_t at) {
    return at + 1 < b.size() ? static_cast<uint32_t>(b[at] << 8 | b[at + 1]) : 0;
}
std::string Tag(const Bytes& b, size_t at) {
    return at + 4 <= b.size() ? std::string(b.begin() + at, b.begin() + at + 4) : "";
}

TEST(MediaFiles, TrayIconsHoldA16AndA32PixelImage) {
    for (const char* name : {"anim1.ico", "anim2.ico"}) {
        SCOPED_TRACE(name);
        const Bytes ico = ReadMedia(name);
        ASSERT_GE(ico.size(), 6u + 2 * 16);
        EXPECT_EQ(Le(ico, 0, 2), 0u);
        EXPECT_EQ(Le(ico, 2, 2), 1u); // an icon, not a cursor
        ASSERT_EQ(Le(ico, 4, 2), 2u);
        for (uint32_t i = 0, size = 16; i < 2; ++i, size *= 2) {
            const size_t entry = 6 + 16 * i;
            EXPECT_EQ(ico[entry], size);
            EXPECT_EQ(ico[entry + 1], size);
            EXPECT_EQ(Le(ico, entry + 6, 2), 32u);
            const uint32_t bytes = Le(ico, entry + 8, 4), offset = Le(ico, entry + 12, 4);
            ASSERT_LE(uint64_t{offset} + bytes, ico.size());
            // BITMAPINFOHEADER of twice the height: the colour rows, then the AND mask.
            EXPECT_EQ(Le(ico, offset, 4), 40u);
            EXPECT_EQ(Le(ico, offset + 4, 4), size);
            EXPECT_EQ(Le(ico, offset + 8, 4), 2 * size);
            EXPECT_EQ(Le(ico, offset + 14, 2), 32u);
            EXPECT_EQ(Le(ico, offset + 16, 4), 0u); // BI_RGB
            const uint32_t maskStride = (size + 31) / 32 * 4;
            EXPECT_EQ(bytes, 40 + size * size * 4 + maskStride * size);
        }
    }
}

TEST(MediaFiles, TitlePicturesAreUncompressed390By55Bitmaps) {
    for (const char* code : {"cze", "sk", "plk", "de_DE", "hu", "en_US"}) {
        const std::string name = std::string("title.") + code + ".bmp";
        SCOPED_TRACE(name);
        const Bytes bmp = ReadMedia(name);
        ASSERT_GE(bmp.size(), 54u);
        EXPECT_EQ(Tag(bmp, 0).substr(0, 2), "BM");
        EXPECT_EQ(Le(bmp, 2, 4), bmp.size());
        EXPECT_EQ(Le(bmp, 14, 4), 40u);
        EXPECT_EQ(Le(bmp, 18, 4), 390u);
        EXPECT_EQ(Le(bmp, 22, 4), 55u); // positive: bottom-up rows
        EXPECT_EQ(Le(bmp, 28, 2), 24u);
        EXPECT_EQ(Le(bmp, 30, 4), 0u);
        const uint32_t stride = (390 * 3 + 3) / 4 * 4;
        EXPECT_EQ(uint64_t{Le(bmp, 10, 4)} + stride * 55, bmp.size());
    }
}

TEST(MediaFiles, CharacterPicturesAreBaseline100By100Jpeg) {
    for (int number = 1; number <= 6; ++number) {
        const std::string name = "char" + std::to_string(number) + ".jpg";
        SCOPED_TRACE(name);
        const Bytes jpg = ReadMedia(name);
        ASSERT_GE(jpg.size(), 4u);
        EXPECT_EQ(Be16(jpg, 0), 0xFFD8u);
        EXPECT_EQ(Be16(jpg, jpg.size() - 2), 0xFFD9u);
        // Walk the marker segments up to the start of the scan; the frame must be baseline.
        bool baseline = false;
        for (size_t at = 2; at + 4 <= jpg.size() && jpg[at] == 0xFF; at += 2 + Be16(jpg, at + 2)) {
            const uint8_t marker = jpg[at + 1];
            if (marker == 0xDA)
                break;
            EXPECT_FALSE(marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                         marker != 0xCC)
                << "frame marker " << std::hex << int{marker};
            if (marker == 0xC0) {
                baseline = true;
                EXPECT_EQ(jpg[at + 4], 8u);
                EXPECT_EQ(Be16(jpg, at + 5), 100u);
                EXPECT_EQ(Be16(jpg, at + 7), 100u);
                EXPECT_EQ(jpg[at + 9], 3u);
            }
        }
        EXPECT_TRUE(baseline);
    }
}

TEST(MediaFiles, CompletionSoundIsAShortPcmWave) {
    const Bytes wav = ReadMedia("complete.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(Tag(wav, 0), "RIFF");
    EXPECT_EQ(Le(wav, 4, 4) + 8, wav.size());
    EXPECT_EQ(Tag(wav, 8), "WAVE");
    uint32_t blockAlign = 0, bytesPerSecond = 0, dataBytes = 0;
    for (size_t at = 12; at + 8 <= wav.size(); at += 8 + (Le(wav, at + 4, 4) + 1) / 2 * 2) {
        if (Tag(wav, at) == "fmt ") {
            EXPECT_EQ(Le(wav, at + 8, 2), 1u); // WAVE_FORMAT_PCM
            bytesPerSecond = Le(wav, at + 16, 4);
            blockAlign = Le(wav, at + 20, 2);
        } else if (Tag(wav, at) == "data") {
            dataBytes = Le(wav, at + 4, 4);
            EXPECT_LE(at + 8 + dataBytes, wav.size());
        }
    }
    ASSERT_GT(blockAlign, 0u);
    ASSERT_GT(bytesPerSecond, 0u);
    EXPECT_EQ(dataBytes % blockAlign, 0u);
    EXPECT_GT(dataBytes, bytesPerSecond / 5); // longer than 0.2 s
    EXPECT_LT(dataBytes, bytesPerSecond * 3); // shorter than 3 s
}

} // namespace
