// Putting a rendered page in place: written whole to a temporary file beside it and renamed
// over the old page, so a browser that reads the page meanwhile gets the old page or the new
// one, never half of one.
#pragma once

#include <string>
#include <string_view>

namespace lmx::companion {

/// Writes the content to path + ".tmp" and renames it over path. A page the browser holds open
/// is tried again a few times over about half a second; when it stays locked, or the folder
/// cannot be written, the old page stays, the temporary file is removed, the log says why and
/// the answer is false.
bool PutFileInPlace(const std::string& path, std::string_view content) noexcept;

} // namespace lmx::companion
