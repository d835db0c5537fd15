// The schedules: their stored settings, whether a job is due, the next-run text, and the
// removal of the autostart values of older versions.
#include "gui/schedule/schedule.h"

#include "gui/core/failure.h"
#include "gui/core/logs.h"
#include "gui/core/settings.h"
#include "gui/core/text_util.h"
#include "gui/core/texts.h"
#include "gui/repair/repair.h"
#include "platform/registry.h"

#include <charconv>
#include <exception>
#include <new>

namespace lmx {
namespace {

constexpr std::string_view kSectionPrefix = "scheduler.";
constexpr std::string_view kSetupKeyPrefix = "scheduler_";
constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kOldAutostartValues[] = {"Lumavex3", "Lumavex4"};

/// The hour as the pages show it: two digits at least, then ":00".
std::string HourText(int32_t hour) {
    // The magnitude is computed in 64 bits, so negating INT32_MIN cannot overflow. For example, 7
    // gives "07:00", 14 gives "14:00" and -3 gives "-03:00".
    std::string digits = std::to_string(hour < 0 ? -static_cast<int64_t>(hour) : hour);
    if (digits.size() < 2)
        digits.insert(0, "0");
    return (hour < 0 ? "-" : "") + digits + ":00";
}

/// Monday = 1 ... Sunday = 7.
int WeekdayNumber(const platform::SystemTime& time) {
    // A dayOfWeek of 0 is Sunday; it becomes 7, so weekly day_ values run from 1 to 7.
    return time.dayOfWeek == 0 ? 7 : time.dayOfWeek;
}

// This is a process-wide flag. RemoveOldAutostart sets it and ResetOldAutostartRemoval clears it.
bool& OldAutostartRemoved() {
    static bool removed = false;
    return removed;
}

} // namespace

// The result is whole days since 2000-01-01 times 86400, plus the time of day. For example,
// 2000-01-02 01:00:05 gives 86400 + 3600 + 5 = 90005. Dates before 2000 give negative values.
int64_t SecondsSince2000(const platform::SystemTime& time) noexcept {
    const int64_t days = platform::DaysFromCivil(time.year, time.month, time.day) -
                         platform::DaysFromCivil(2000, 1, 1);
    return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

std::string classSchedule::Section() const {
    return std::string(kSectionPrefix) + id_;
}

void classSchedule::Load() noexcept {
    try {
        // The three settings are read in order, and a missing one reads as "0". A setting that is
        // unparsable or outside int32 ends Load early. Fields already read keep their new values
        // and the rest keep their old ones.
        int32_t* const fields[] = {&period_, &hourOfDay_, &day_};
        const std::string_view keys[] = {"interval", "hour", "day"};
        for (size_t i = 0; i < 3; ++i) {
            int64_t number = 0;
            if (!ParseDecimalInteger(GetProgramSetting(Section(), keys[i], "0"), number) ||
                number < INT32_MIN || number > INT32_MAX) {
                LogWarning("classSchedule " + id_ + ": stored " + std::string(keys[i]) +
                           " is not a number");
                return;
            }
            *fields[i] = static_cast<int32_t>(number);
        }
        const bool hourOutOfRange = hourOfDay_ < 0 || hourOfDay_ > 23;
        // An out-of-range value is kept and only logged. The day is checked only for weekly and
        // monthly periods, so a daily day of 0 passes.
        const bool dayOutOfRange = (period_ == kPeriodWeekly && (day_ < 1 || day_ > 7)) ||
                                   (period_ == kPeriodMonthly && (day_ < 1 || day_ > 31));
        if (hourOutOfRange || dayOutOfRange)
            LogWarning("classSchedule " + id_ + ": hour " + std::to_string(hourOfDay_) +
                       " or day " + std::to_string(day_) + " out of range, the job never runs");
    } catch (const std::bad_alloc&) {
        LogError("classSchedule.id", OwnFailure(kFailureOutOfMemory));
    }
}

// Setting the id switches the section and reloads the fields from it.
void classSchedule::id(std::string_view newId) noexcept {
    try {
        id_ = std::string(newId);
        Load();
    } catch (const std::bad_alloc&) {
        LogError("classSchedule.id", OwnFailure(kFailureOutOfMemory));
    }
}

// Load runs first, so stored values win unless nothing is stored or overwrite is set. New values
// are saved only under a non-empty id. The next-run text is written to setup in every case.
void classSchedule::SetPeriod(int32_t period, int32_t hour, int32_t day, bool overwrite) noexcept {
    try {
        Load();
        if (period_ == kPeriodNotStored || overwrite) {
            period_ = period;
            hourOfDay_ = hour;
            day_ = day;
            if (!id_.empty()) {
                SaveProgramSetting(Section(), "interval", std::to_string(period_));
                SaveProgramSetting(Section(), "hour", std::to_string(hourOfDay_));
                SaveProgramSetting(Section(), "day", std::to_string(day_));
            }
        }
        WriteSetup(std::string(kSetupKeyPrefix) + id_, GetNextRunFormatedString());
    } catch (const std::bad_alloc&) {
        LogError("classSchedule.SetPeriod", OwnFailure(kFailureOutOfMemory));
    }
}

void classSchedule::MarkLastRunNow() noexcept {
    try {
        WriteRunLog("classSchedule.MarkLastRunNow");
        // The last run is stored as seconds since 2000 of clock_(), the same scale
        // IsTimeforNextRun compares against.
        SaveProgramSetting(Section(), "lastrun", std::to_string(SecondsSince2000(clock_())));
        WriteRunLog("classSchedule.MarkLastRunNow.done");
    } catch (const std::bad_alloc&) {
        LogError("classSchedule.MarkLastRunNow", OwnFailure(kFailureOutOfMemory));
    }
}

bool classSchedule::IsTimeforNextRun() const noexcept {
    try {
        int64_t lastRun = 0;
        // The default "-1" means the job never ran, so it is due. An unparsable value also makes
        // the job due.
        if (!ParseDecimalInteger(GetProgramSetting(Section(), "lastrun", "-1"), lastRun)) {
            LogError("classSchedule.IsTimeforNextRun", OwnFailure(kFailureBadData));
            return true;
        }
        if (lastRun < 0)
            return true;
        const platform::SystemTime now = clock_();
        const int64_t elapsed = SecondsSince2000(now) - lastRun;
        // A last run in the future (a clock set back, a hand-edited value) would hold the job
        // back for as long; it counts as unreadable, and the run marked next repairs it.
        if (elapsed < 0) {
            LogWarning("classSchedule " + id_ + ": last run lies in the future");
            return true;
        }
        // The gap must be strictly greater than kMinimumRunGapSeconds. The hour test is ">=", so a
        // job for 14 is due at any time from 14:00 until midnight once the gap has passed.
        const bool gapPassed = elapsed > kMinimumRunGapSeconds;
        const bool hourReached = now.hour >= hourOfDay_;
        switch (period_) {
        case kPeriodDaily:
            return hourReached && gapPassed;
        case kPeriodWeekly:
            return gapPassed && hourReached && WeekdayNumber(now) == day_;
        case kPeriodMonthly:
            // A monthly job is due only when the calendar day equals day_ exactly.
            return gapPassed && hourReached && now.day == day_;
        default:
            return false;
        }
    } catch (const std::exception&) {
        LogError("classSchedule.IsTimeforNextRun", OwnFailure(kFailureUnexpected));
        return true;
    }
}

std::string classSchedule::GetNextRunFormatedString() const noexcept {
    try {
        switch (period_) {
        case kPeriodDaily:
            return HourText(hourOfDay_);
        case kPeriodWeekly:
            return GetText("weekday_" + std::to_string(day_)) + ", " + HourText(hourOfDay_);
        case kPeriodMonthly: {
            const platform::SystemTime now = clock_();
            int64_t year = now.year;
            int64_t month = now.month;
            // A day already past this month moves the date to next month, and December rolls over
            // to January of the next year. A day_ equal to today stays in this month even when the
            // hour has passed.
            if (day_ < now.day && ++month > 12) {
                month = 1;
                ++year;
            }
            // The day counts on from the first of the month, so the 31st of April is 1 May.
            const int64_t days = platform::DaysFromCivil(year, month, 1) + (day_ - 1);
            platform::SystemTime date;
            int civilMonth = 0, civilDay = 0;
            platform::CivilFromDays(days, year, civilMonth, civilDay);
            // Years outside 1601 to 30827 give an empty text, so the uint16_t casts below keep
            // their values.
            if (year < 1601 || year > 30827)
                return {};
            date.year = static_cast<uint16_t>(year);
            date.month = static_cast<uint16_t>(civilMonth);
            date.day = static_cast<uint16_t>(civilDay);
            return platform::ShortDateText(date) + ", " + HourText(hourOfDay_);
        }
        default:
            return {};
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
}

ProgramSchedules& Schedules() noexcept {
    static ProgramSchedules schedules;
    return schedules;
}

// Search (daily at 14) and optimize (weekly, day 2, at 16) keep any stored settings. Update (daily
// at 10) is overwritten on every call.
void CreateSchedules(ProgramSchedules& schedules) noexcept {
    schedules.search.id("search");
    schedules.search.SetPeriod(kPeriodDaily, 14, 0, false);
    schedules.optimize.id("optimize");
    schedules.optimize.SetPeriod(kPeriodWeekly, 16, 2, false);
    schedules.update.id("update");
    schedules.update.SetPeriod(kPeriodDaily, 10, 0, true);
}

// This runs at most once per process until ResetOldAutostartRemoval. The flag is set before the
// deletes, so a failed delete is not retried, and each delete's result is ignored.
void RemoveOldAutostart() noexcept {
    if (OldAutostartRemoved())
        return;
    OldAutostartRemoved() = true;
    for (std::string_view name : kOldAutostartValues)
        (void)DeleteRegistryValue(platform::kHkeyCurrentUser, kRunKey, name, true, false, false,
                                  false);
}

void ResetOldAutostartRemoval() noexcept {
    OldAutostartRemoved() = false;
}

} // namespace lmx
