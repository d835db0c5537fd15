// The schedules of the jobs lmx4 runs by itself: a daily scan ("search"), a weekly
// optimization ("optimize") and a daily update check ("update").
//
// Each schedule keeps its period, hour and day in the per-user program settings, section
// "scheduler." + id, as decimal text, and remembers the start of its job's last run ("lastrun",
// whole seconds since 1 January 2000 00:00:00 local time). A job is due at most once in any 23
// hours, at or after its hour. Failures are logged under the operation's name and leave the
// schedule as it was; a schedule that cannot read its last run counts as due.
#pragma once

#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lmx {

/// The periods of a schedule; any other value (the options window writes 4) means never, and
/// 0 means nothing is stored yet.
enum SchedulePeriod : int32_t {
    kPeriodNotStored = 0,
    kPeriodDaily = 1,
    kPeriodWeekly = 2,
    kPeriodMonthly = 3,
    kPeriodNever = 4,
};

/// A job runs again only when more than this many seconds have passed since its last start.
inline constexpr int64_t kMinimumRunGapSeconds = 82800;

/// The local time of the schedules; tests give a clock of their own.
using LocalClock = std::function<platform::SystemTime()>;

/// Whole seconds from 1 January 2000 00:00:00 to a local time (negative before).
int64_t SecondsSince2000(const platform::SystemTime& time) noexcept;

class classSchedule {
public:
    explicit classSchedule(LocalClock clock = platform::LocalTime) : clock_(std::move(clock)) {}

    /// Stores the id and loads Period, HourOfDay and Day in this order (default 0 each); a
    /// stored value that is not a number ends the loading, the rest keep their values.
    void id(std::string_view newId) noexcept;
    const std::string& id() const noexcept { return id_; }
    int32_t Period() const noexcept { return period_; }
    int32_t HourOfDay() const noexcept { return hourOfDay_; }
    int32_t Day() const noexcept { return day_; }

    /// Loads the stored values again; when the stored Period is 0 or overwrite, sets and
    /// stores the three (nothing is stored without an id). Then writes "scheduler_" + id =
    /// GetNextRunFormatedString() to setup.ini.
    void SetPeriod(int32_t period, int32_t hour, int32_t day, bool overwrite) noexcept;
    /// Stores "lastrun" = now.
    void MarkLastRunNow() noexcept;
    /// Whether the job is due now.
    bool IsTimeforNextRun() const noexcept;
    /// The next run as the pages show it: "14:00" daily, weekday + ", 16:00" weekly, the date
    /// of the next such day + ", hh:00" monthly, empty for never.
    std::string GetNextRunFormatedString() const noexcept;

private:
    void Load() noexcept;
    std::string Section() const;

    LocalClock clock_;
    std::string id_;
    int32_t period_ = 0;
    int32_t hourOfDay_ = 0;
    int32_t day_ = 0;
};

/// The three schedules of the process.
struct ProgramSchedules {
    classSchedule search;
    classSchedule optimize;
    classSchedule update;
};
ProgramSchedules& Schedules() noexcept;

/// Makes the three schedules at start: "search" daily at 14, "optimize" on Tuesdays at 16
/// (both keeping what the user stored), "update" daily at 10 (always).
void CreateSchedules(ProgramSchedules& schedules = Schedules()) noexcept;

/// Deletes the autostart values of older versions ("Lumavex3", "Lumavex4" in HKEY_CURRENT_USER
/// ...\CurrentVersion\Run) once per process, silently and without rollback.
void RemoveOldAutostart() noexcept;
/// Lets the next RemoveOldAutostart act again (for tests).
void ResetOldAutostartRemoval() noexcept;

} // namespace lmx
