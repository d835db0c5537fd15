// Pictures are read through OLE's picture object, which decodes JPEG and BMP on every Windows
// version the program runs on (and under Wine); the decoded bitmap is copied out, so the
// picture object is released at once.
#include "gui/window/win32/pictures.h"

#include <olectl.h>

namespace lmx::win32 {

Bitmap LoadPictureFile(const std::string& path) noexcept {
    std::wstring wide = Wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (wide.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    ComRef<IPicture> picture;
    if (FAILED(OleLoadPicturePath(wide.data(), nullptr, 0, 0, IID_IPicture, picture.PutVoid())))
        return {};
    SHORT type = PICTYPE_UNINITIALIZED;
    OLE_HANDLE handle = 0;
    if (FAILED(picture->get_Type(&type)) || type != PICTYPE_BITMAP ||
        FAILED(picture->get_Handle(&handle)) || handle == 0)
        return {};
    const auto bitmap = reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(handle));
    return Bitmap(static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0)));
}

void DrawPicture(HDC dc, HBITMAP picture, const RECT& area) noexcept {
    BITMAP info{};
    if (!picture || !GetObjectW(picture, sizeof(info), &info))
        return;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory)
        return;
    HGDIOBJ old = SelectObject(memory, picture);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory, 0,
               0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

} // namespace lmx::win32
