// The text keys of the language files as named constants, so that code names a key through
// its constant (text_keys::kFrmmainPhaseIdle) and never spells it twice; the list itself is
// text_keys.def. kAllTextKeys holds every key, for the check of the language files.
#pragma once

#include <array>
#include <string_view>

namespace lmx::text_keys {

#define LMX_TEXT_KEY(constant, key) inline constexpr char constant[] = key;
#include "gui/core/text_keys.def"
#undef LMX_TEXT_KEY

/// Every key of text_keys.def, in its order.
inline constexpr auto kAllTextKeys = std::to_array<std::string_view>({
#define LMX_TEXT_KEY(constant, key) constant,
#include "gui/core/text_keys.def"
#undef LMX_TEXT_KEY
});

/// "weekday_" + day for the days 1 (Monday) to 7 (Sunday), at index day - 1.
inline constexpr std::array<std::string_view, 7> kWeekdayKeys = {
    kWeekday1, kWeekday2, kWeekday3, kWeekday4, kWeekday5, kWeekday6, kWeekday7};

/// "optimize_error" + number for the optimizer's error numbers 1 to 5, at index number - 1.
inline constexpr std::array<std::string_view, 5> kOptimizeErrorKeys = {
    kOptimizeError1, kOptimizeError2, kOptimizeError3, kOptimizeError4, kOptimizeError5};

} // namespace lmx::text_keys
