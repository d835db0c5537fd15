// Picture files for the windows of lmx4: the character pictures (JPEG) and the notification
// window's title picture (BMP), read by the system's picture loader, and drawn into a box.
#pragma once

#include "gui/window/win32/handles.h"

#include <string>

namespace lmx::win32 {

/// Reads a JPEG, BMP or GIF file into a bitmap of the screen's format; an empty bitmap when
/// the file is missing, a folder, or not a picture the system reads.
Bitmap LoadPictureFile(const std::string& path) noexcept;

/// Draws a bitmap stretched over a rectangle of a device context.
void DrawPicture(HDC dc, HBITMAP picture, const RECT& area) noexcept;

} // namespace lmx::win32
