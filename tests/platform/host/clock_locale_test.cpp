// The date and time forms on the host come from the prefix user's locale settings, as Wine
// takes them.
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

void SetLocaleValue(const std::string& name, const std::string& value) {
    RegKey key;
    ASSERT_EQ(RegCreateKey(kHkeyCurrentUser, "Control Panel\\International", kKeyAllAccess, key),
              kSuccess);
    ASSERT_EQ(RegSetValue(key, name, kRegSz, reinterpret_cast<const uint8_t*>(value.c_str()),
                          static_cast<uint32_t>(value.size() + 1)),
              kSuccess);
}

SystemTime At(uint16_t hour) {
    SystemTime time;
    time.year = 2026;
    time.month = 12;
    time.day = 12;
    time.dayOfWeek = 6;
    time.hour = hour;
    time.minute = 39;
    time.second = 6;
    return time;
}

TEST(ClockLocaleTest, FormsFollowTheUserLocaleOverridesAsWineDoes) {
    const ScratchMachine machine;
    // What Wine 8 prints for these settings (GetDateFormatW / GetTimeFormatW).
    SetLocaleValue("sShortDate", "dd.MM.yyyy 'd' ddd MMM yy");
    SetLocaleValue("sTimeFormat", "HH:mm:ss t '|' hh");
    EXPECT_EQ(ShortDateText(At(21)), "12.12.2026 d Sat Dec 26");
    EXPECT_EQ(LongTimeText(At(21)), "21:39:06 P | 09");
    EXPECT_EQ(LongTimeText(At(0)), "00:39:06 A | 12");
    // The forms are kept between calls, but never past a change of the setting.
    SetLocaleValue("sTimeFormat", "h.mm tt");
    EXPECT_EQ(LongTimeText(At(21)), "9.39 PM");
}

TEST(ClockLocaleTest, WithoutSettingsTheFormsAreEnglishUnitedStates) {
    const ScratchMachine machine;
    RegKey key;
    if (RegOpenKey(kHkeyCurrentUser, "Control Panel", kKeyAllAccess, key) == kSuccess)
        (void)RegDeleteKey(key, "International");
    EXPECT_EQ(ShortDateText(At(21)), "12/12/2026");
    EXPECT_EQ(LongTimeText(At(21)), "9:39:06 PM");
}

} // namespace
} // namespace platform
