// The media of data/languages through the loaders Windows offers the program: the tray icons
// and title pictures by LoadImage, the character pictures by the Windows Imaging Component, the
// completion sound by the multimedia file functions and the wave-out format query.
#include <windows.h>
// After windows.h, which they need.
#include <mmsystem.h>
#include <olectl.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

/// A file of the source tree's languages folder as a Windows path: its Unix path on drive Z:.
std::wstring MediaPath(const std::string& name) {
    // When LMX_SOURCE_DIR is unset, the prefix is empty and the loads below fail their asserts
    // instead of dereferencing null.
    const char* source = std::getenv("LMX_SOURCE_DIR");
    const std::string path = std::string(source ? source : "") + "/data/languages/" + name;
    std::wstring wide = L"Z:";
    // Bytes are widened one to one through unsigned char, so bytes above 0x7F do not sign-extend;
    // slashes become backslashes.
    for (char c : path)
        wide += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, decltype(&DestroyIcon)>;
using GdiObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, decltype(&DeleteObject)>;
using DeviceContext = std::unique_ptr<std::remove_pointer_t<HDC>, decltype(&DeleteDC)>;

// mmioClose takes a flags argument, so it cannot be a plain deleter like DestroyIcon; this functor
// passes 0.
struct MmioCloser {
    void operator()(HMMIO file) const { mmioClose(file, 0); }
};
using MmioFile = std::unique_ptr<std::remove_pointer_t<HMMIO>, MmioCloser>;

// ComRef releases exactly one reference when it is destroyed; each raw pointer filled by a COM
// out-parameter is wrapped right after its call succeeds.
struct ComReleaser {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class T> using ComRef = std::unique_ptr<T, ComReleaser>;

/// A top-down 32-bit DIB section filled with one colour, selected into a memory DC.
class Surface {
public:
    Surface(int width, int height, COLORREF fill)
        : dc_(CreateCompatibleDC(nullptr), &DeleteDC), bitmap_(nullptr, &DeleteObject),
          width_(width) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // A negative height makes the DIB top-down, so row 0 in memory is the top row and At can
        // index y * width + x directly.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_.reset(CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        bits_ = static_cast<const uint32_t*>(bits);
        // The DC's original bitmap is kept so that the destructor can select it back in.
        old_ = SelectObject(dc_.get(), bitmap_.get());
        // A COLORREF keeps red in its low byte, while a 32-bit BI_RGB pixel keeps blue lowest, so
        // the fill is rebuilt as 0x00RRGGBB; white stays 0xFFFFFF.
        const uint32_t value = GetBValue(fill) | GetGValue(fill) << 8 | GetRValue(fill) << 16;
        std::fill_n(static_cast<uint32_t*>(bits), width * height, value);
    }
    // Members are destroyed in reverse order, so bitmap_ is deleted before dc_; selecting old_
    // back first means the bitmap is no longer in the DC when it is deleted.
    ~Surface() { SelectObject(dc_.get(), old_); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // CreateCompatibleDC and CreateDIBSection can each fail and leave a null handle, so all three
    // are checked.
    bool Valid() const { return dc_ && bitmap_ && bits_; }
    HDC Dc() const { return dc_.get(); }
    /// The pixel as 0xRRGGBB.
    uint32_t At(int x, int y) const {
        // GdiFlush makes GDI finish batched drawing, such as DrawIconEx, before the DIB memory is
        // read directly.
        GdiFlush();
        // The top byte, which drawing may set, is masked off so the value compares with plain
        // 0xRRGGBB constants.
        return bits_[y * width_ + x] & 0xFFFFFF;
    }

private:
    DeviceContext dc_;
    GdiObject bitmap_;
    HGDIOBJ old_ = nullptr;
    const uint32_t* bits_ = nullptr;
    int width_;
};

// Blue must beat red by more than 40 and must also beat green. For example, 0x3060C0 (r 48, g 96,
// b 192) is blueish, while white is not.
bool IsBlueish(uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return b > r + 40 && b > g;
}

TEST(MediaLoad, TrayIconsLoadAtBothSizesWithTransparentCorners) {
    for (const char* name : {"anim1.ico", "anim2.ico"}) {
        for (int size : {16, 32}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(size));
            // With an explicit size, LoadImageW picks that image of the icon, and LR_LOADFROMFILE
            // reads the path instead of a resource.
            IconHandle icon(static_cast<HICON>(LoadImageW(nullptr, MediaPath(name).c_str(),
                                                          IMAGE_ICON, size, size, LR_LOADFROMFILE)),
                            &DestroyIcon);
            ASSERT_TRUE(icon) << GetLastError();

            ICONINFO info{};
            // GetIconInfo creates copies of the colour and mask bitmaps that the caller must
            // delete, which the two GdiObject owners do.
            ASSERT_TRUE(GetIconInfo(icon.get(), &info));
            GdiObject color(info.hbmColor, &DeleteObject), mask(info.hbmMask, &DeleteObject);
            BITMAP bitmap{};
            // hbmColor is null for a monochrome icon, so this also checks that a colour image
            // exists.
            ASSERT_TRUE(color && GetObjectW(color.get(), sizeof(bitmap), &bitmap));
            EXPECT_EQ(bitmap.bmWidth, size);
            EXPECT_EQ(bitmap.bmHeight, size);

            // Drawn on white: the corners stay white, the cube's left face shows.
            Surface surface(size, size, RGB(255, 255, 255));
            ASSERT_TRUE(surface.Valid());
            ASSERT_TRUE(
                DrawIconEx(surface.Dc(), 0, 0, icon.get(), size, size, 0, nullptr, DI_NORMAL));
            // White corners after DI_NORMAL show that the AND mask leaves them transparent.
            EXPECT_EQ(surface.At(0, 0), 0xFFFFFFu);
            EXPECT_EQ(surface.At(size - 1, 0), 0xFFFFFFu);
            // The point is x 3, y 8 at 16 pixels and x 6, y 16 at 32 pixels: the same relative
            // spot at both sizes.
            const uint32_t face = surface.At(size * 3 / 16, size / 2);
            EXPECT_TRUE(IsBlueish(face)) << std::hex << face;
        }
    }
}

TEST(MediaLoad, TitlePicturesLoadAtTheTitleBoxSize) {
    for (const char* code : {"cze", "sk", "plk", "de_DE", "hu", "en_US"}) {
        const std::string name = std::string("title.") + code + ".bmp";
        SCOPED_TRACE(name);
        GdiObject picture(
            LoadImageW(nullptr, MediaPath(name).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE),
            &DeleteObject);
        ASSERT_TRUE(picture) << GetLastError();
        BITMAP bitmap{};
        ASSERT_TRUE(GetObjectW(picture.get(), sizeof(bitmap), &bitmap));
        EXPECT_EQ(bitmap.bmWidth, 390);
        EXPECT_EQ(bitmap.bmHeight, 55);
    }
}

class MediaLoadCom : public ::testing::Test {
protected:
    // Each COM test initializes a single-threaded apartment here, and TearDown pairs it with
    // CoUninitialize.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(MediaLoadCom, CharacterPicturesDecodeAsJpegWithWhiteBackground) {
    IWICImagingFactory* rawFactory = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&rawFactory)),
              S_OK);
    // The factory is made once and outlives every decoder; the decoder, frame and pixels of each
    // picture are released at the end of its loop turn.
    ComRef<IWICImagingFactory> factory(rawFactory);
    for (int number = 1; number <= 6; ++number) {
        const std::string name = "char" + std::to_string(number) + ".jpg";
        SCOPED_TRACE(name);
        IWICBitmapDecoder* rawDecoder = nullptr;
        ASSERT_EQ(factory->CreateDecoderFromFilename(MediaPath(name).c_str(), nullptr, GENERIC_READ,
                                                     WICDecodeMetadataCacheOnLoad, &rawDecoder),
                  S_OK);
        ComRef<IWICBitmapDecoder> decoder(rawDecoder);
        GUID container{};
        ASSERT_EQ(decoder->GetContainerFormat(&container), S_OK);
        EXPECT_TRUE(IsEqualGUID(container, GUID_ContainerFormatJpeg));

        IWICBitmapFrameDecode* rawFrame = nullptr;
        ASSERT_EQ(decoder->GetFrame(0, &rawFrame), S_OK);
        ComRef<IWICBitmapFrameDecode> frame(rawFrame);
        UINT width = 0, height = 0;
        ASSERT_EQ(frame->GetSize(&width, &height), S_OK);
        EXPECT_EQ(width, 100u);
        EXPECT_EQ(height, 100u);

        // The whole entropy-coded picture decodes: white corners, the blue mascot in the middle.
        IWICBitmapSource* rawPixels = nullptr;
        // Converting to 24bpp BGR makes the whole picture decode. Each row is 100 * 3 = 300 bytes,
        // a multiple of 4, so the stride passed to CopyPixels has no padding.
        ASSERT_EQ(WICConvertBitmapSource(GUID_WICPixelFormat24bppBGR, frame.get(), &rawPixels),
                  S_OK);
        ComRef<IWICBitmapSource> pixels(rawPixels);
        std::vector<BYTE> bgr(100 * 100 * 3);
        ASSERT_EQ(pixels->CopyPixels(nullptr, 100 * 3, static_cast<UINT>(bgr.size()), bgr.data()),
                  S_OK);
        auto at = [&](int x, int y) {
            const BYTE* p = &bgr[(y * 100 + x) * 3];
            // The bytes are stored blue, green, red; they are repacked here as 0xRRGGBB for
            // IsBlueish.
            return static_cast<uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
        };
        for (auto [x, y] : {std::pair{1, 1}, {98, 1}, {1, 98}, {98, 98}})
            EXPECT_GE(at(x, y) & 0xFF, 0xF0u) << x << "," << y << ": " << std::hex << at(x, y);
        EXPECT_TRUE(IsBlueish(at(50, 70))) << std::hex << at(50, 70);
    }
}

TEST_F(MediaLoadCom, CharacterPicturesLoadAsOlePictures) {
    // The picture object of OLE, which picture boxes load, reads them as bitmaps too.
    for (int number = 1; number <= 6; ++number) {
        const std::string name = "char" + std::to_string(number) + ".jpg";
        SCOPED_TRACE(name);
        std::wstring path = MediaPath(name);
        IPicture* rawPicture = nullptr;
        // OleLoadPicturePath takes a non-const string, hence path.data() on a local copy instead
        // of a temporary's c_str().
        ASSERT_EQ(OleLoadPicturePath(path.data(), nullptr, 0, 0, IID_IPicture,
                                     reinterpret_cast<void**>(&rawPicture)),
                  S_OK);
        ComRef<IPicture> picture(rawPicture);
        SHORT type = PICTYPE_UNINITIALIZED;
        ASSERT_EQ(picture->get_Type(&type), S_OK);
        EXPECT_EQ(type, PICTYPE_BITMAP);
        OLE_HANDLE handle = 0;
        ASSERT_EQ(picture->get_Handle(&handle), S_OK);
        BITMAP bitmap{};
        // OLE_HANDLE is a 32-bit integer; it goes through uintptr_t to widen it to a pointer-sized
        // HGDIOBJ.
        ASSERT_TRUE(GetObjectW(reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(handle)),
                               sizeof(bitmap), &bitmap));
        EXPECT_EQ(bitmap.bmWidth, 100);
        EXPECT_EQ(bitmap.bmHeight, 100);
    }
}

TEST(MediaLoad, CompletionSoundIsPcmThatWaveOutAccepts) {
    std::wstring path = MediaPath("complete.wav");
    MmioFile file(mmioOpenW(path.data(), nullptr, MMIO_READ | MMIO_ALLOCBUF));
    ASSERT_TRUE(file);

    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    // MMIO_FINDRIFF looks for a RIFF chunk whose form type is WAVE; the fmt and data chunks are
    // then searched inside it.
    ASSERT_EQ(mmioDescend(file.get(), &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    MMCKINFO format{};
    format.ckid = mmioFOURCC('f', 'm', 't', ' ');
    ASSERT_EQ(mmioDescend(file.get(), &format, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    // The fmt chunk must hold at least a PCMWAVEFORMAT before that many bytes are read from it.
    ASSERT_GE(format.cksize, sizeof(PCMWAVEFORMAT));
    PCMWAVEFORMAT pcm{};
    ASSERT_EQ(mmioRead(file.get(), reinterpret_cast<HPSTR>(&pcm), sizeof(pcm)),
              static_cast<LONG>(sizeof(pcm)));
    EXPECT_EQ(pcm.wf.wFormatTag, WAVE_FORMAT_PCM);
    // For example, 2 channels of 16 bits give a block of 4 bytes, and at 44100 Hz that is 176400
    // bytes per second.
    EXPECT_EQ(pcm.wf.nBlockAlign, pcm.wf.nChannels * pcm.wBitsPerSample / 8);
    EXPECT_EQ(pcm.wf.nAvgBytesPerSec, pcm.wf.nSamplesPerSec * pcm.wf.nBlockAlign);
    // Ascending moves the file to the end of fmt, so the next descent searches for data from there
    // instead of from inside fmt.
    ASSERT_EQ(mmioAscend(file.get(), &format, 0), MMSYSERR_NOERROR);

    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ASSERT_EQ(mmioDescend(file.get(), &data, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    EXPECT_EQ(data.cksize % pcm.wf.nBlockAlign, 0u);
    // A short chime: a fraction of a second up to a few seconds.
    const double seconds = static_cast<double>(data.cksize) / pcm.wf.nAvgBytesPerSec;
    EXPECT_GT(seconds, 0.2);
    EXPECT_LT(seconds, 3.0);

    // The format query needs an audio device; without one only the file is checked.
    if (waveOutGetNumDevs() == 0) {
        std::printf("no wave-out device: format query skipped\n");
        return;
    }
    WAVEFORMATEX wave{};
    wave.wFormatTag = pcm.wf.wFormatTag;
    wave.nChannels = pcm.wf.nChannels;
    wave.nSamplesPerSec = pcm.wf.nSamplesPerSec;
    wave.nAvgBytesPerSec = pcm.wf.nAvgBytesPerSec;
    wave.nBlockAlign = pcm.wf.nBlockAlign;
    wave.wBitsPerSample = pcm.wBitsPerSample;
    // WAVE_FORMAT_QUERY only asks whether the mapper could play this format without opening a
    // device, so the handle pointer may be null.
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &wave, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
}

} // namespace
