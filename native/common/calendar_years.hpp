#pragma once
// The lunar months and jie terms of calendar years, and the calendar facts of a moment
// counted from them: its jie month, the chart day the day pillar and the lunar date read,
// the lunar date, and the days since the jie that began its month. The years themselves
// (from lunar-python, most of them tabulated) come from the package.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/stems_branches.hpp"
#include "common/time_types.hpp"

namespace kaldra::ziwei {

struct LunarMonth {
    std::int64_t first_day = 0;  // Julian day number of day 1
    std::int32_t day_count = 0;
    std::int32_t number = 0;     // 1..12
    bool is_leap = false;
    std::int32_t sequence = 0;   // 1..13 within its lunar year, a leap month taking its own place
};

inline constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;
inline constexpr std::int64_t kMicrosecondsPerHour = 3'600 * kMicrosecondsPerSecond;
inline constexpr std::int64_t kMicrosecondsPerDay = 24 * kMicrosecondsPerHour;

inline constexpr std::size_t kMaxLunarMonths = 13;
inline constexpr std::size_t kJieCount = 16;

struct CalendarYear {
    // The months of the lunar year with this number, in order.
    std::array<LunarMonth, kMaxLunarMonths> months{};
    std::size_t month_count = 0;
    // UTC Julian dates of the jie terms of the Gregorian year with this number, from the
    // previous year's daxue to the next year's jingzhe.
    std::array<double, kJieCount> jie{};

    std::span<const LunarMonth> lunar_months() const noexcept { return {months.data(), month_count}; }
};

// One tabulated year as calendar_years.bin stores it (little-endian, packed): the month
// count, 13 months of (int32 first day, uint8 day count, int8 number, negative for a leap
// month), then the 16 jie as float64 Julian dates of Beijing time.
inline constexpr std::size_t kYearRecordSize = 1 + 6 * kMaxLunarMonths + 8 * kJieCount;

// A year from its stored record; nullopt when the record is malformed.
std::optional<CalendarYear> decode_year_record(std::span<const std::byte> record) noexcept;

// A year from its months as (first day, day count, number, negative for a leap month) and
// its jie as Julian dates of Beijing time.
CalendarYear calendar_year_of(std::span<const std::array<std::int64_t, 3>> months,
                              std::span<const double, kJieCount> beijing_jie) noexcept;

// Proleptic Gregorian year of a Julian day number.
std::int32_t civil_year_of_day(std::int64_t julian_day_number) noexcept;

// Julian day number of a proleptic Gregorian date.
std::int64_t julian_day_number(std::int64_t year, std::int64_t month, std::int64_t day) noexcept;

// The exact split of a UTC instant's Julian date (its date's Julian day number, its time of
// day): the whole day rounded down, and the fraction in [0, 1) from whole microseconds.
SplitJulianDate split_julian_date(std::int64_t julian_day_number, std::int64_t microsecond_of_day) noexcept;

struct SolarMonth {
    std::int64_t serial = 0;  // months since the tiger month of year 0; 12 * Y is that of year Y
    std::size_t jie_index = 0;  // the jie that began it among its UTC year's (0: the previous daxue)
    double jie = 0.0;           // and its UTC Julian date
};

// The jie month of an instant of UTC year `utc_year` (a year's jie run from the previous
// daxue, so every instant of the year has one).
SolarMonth solar_month(const CalendarYear& year, std::int32_t utc_year, double julian_date) noexcept;

struct LunarDate {
    std::int32_t year = 0;
    LunarMonth month;
    std::int32_t day = 0;
};

// The lunar date of a chart day in the lunar year `lunar_year`, or nullopt when that
// year's months do not hold the day.
std::optional<LunarDate> lunar_date_in(const CalendarYear& year, std::int32_t lunar_year,
                                       std::int64_t chart_day) noexcept;

// The lunar years whose months may hold a day of Gregorian year g, in the order they are
// tried: g, g - 1, g + 1.
constexpr std::array<std::int32_t, 3> lunar_years_around(std::int32_t gregorian_year) noexcept {
    return {gregorian_year, gregorian_year - 1, gregorian_year + 1};
}

// The day the day pillar and the lunar date read: a late rat hour (23:00) belongs to the
// next day when the day turns at 23.
constexpr std::int64_t chart_day_of(std::int64_t clock_day, std::int64_t clock_hour, bool day_turns_at_23) noexcept {
    return clock_day + (day_turns_at_23 && clock_hour == 23 ? 1 : 0);
}

struct MomentFacts {
    SolarPillars pillars;
    LunarDate lunar;
    std::int64_t solar_day_from_previous_jie = 0;
};

struct LocalClock {
    std::int64_t day = 0;  // Julian day number of the local date
    std::int64_t hour = 0;
};

// The calendar facts of a moment of jie month `month_serial`, read on a local clock (`clock`
// by the birth's zone) on which its jie showed `jie`; year_of(year) gives the CalendarYear
// of that number and may throw for a year it lacks. nullopt when no lunar year around the
// chart day holds it.
template <typename YearOf>
std::optional<MomentFacts> facts_in_month(YearOf&& year_of, std::int64_t month_serial, LocalClock clock,
                                          LocalClock jie, bool day_turns_at_23) {
    const std::int64_t chart_day = chart_day_of(clock.day, clock.hour, day_turns_at_23);
    const std::int64_t jie_chart_day = chart_day_of(jie.day, jie.hour, day_turns_at_23);
    for (const std::int32_t lunar_year : lunar_years_around(civil_year_of_day(chart_day))) {
        if (const std::optional<LunarDate> lunar = lunar_date_in(year_of(lunar_year), lunar_year, chart_day)) {
            return MomentFacts{solar_pillars(month_serial, chart_day, clock.day, clock.hour), *lunar,
                               chart_day - jie_chart_day + 1};
        }
    }
    return std::nullopt;
}

// The calendar facts of an instant (its split Julian date, in UTC year `utc_year`) read on
// `clock`, as facts_in_month; jie_clock(jie) gives the LocalClock of a jie's UTC Julian
// date on the same clock.
template <typename YearOf, typename JieClock>
std::optional<MomentFacts> moment_facts(YearOf&& year_of, JieClock&& jie_clock, SplitJulianDate instant,
                                        std::int32_t utc_year, LocalClock clock, bool day_turns_at_23) {
    const SolarMonth month =
        solar_month(year_of(utc_year), utc_year, static_cast<double>(instant.day) + instant.fraction);
    return facts_in_month(year_of, month.serial, clock, jie_clock(month.jie), day_turns_at_23);
}

}  // namespace kaldra::ziwei
