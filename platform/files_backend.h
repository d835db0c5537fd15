// Pieces of the file functions that both builds' implementations share (not for callers).
#pragma once

#include "platform/files.h"

namespace platform::detail {

/// Whether a search entry passes the search's filter and its rule for "." and "..".
bool PassesFindFilter(const FindData& entry, FindFilter filter, FindDots dots) noexcept;

/// ExistsForReading asked as a program asks it: the attributes, then an open for reading.
bool ExistsByOpening(const std::string& path) noexcept;

} // namespace platform::detail
