#pragma once
// The luck periods of a target moment: decade (or childhood), small limit,
// year, month, day and double-hour. Pure functions of the natal record.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/chart.hpp"

namespace kaldra::ziwei {

enum class ChildhoodStrategy : std::uint8_t { TraditionalSequence = 0, YearByYear = 1 };

struct DecadePeriod {
    std::uint8_t level = 0;
    std::uint8_t stem = 0;
    std::uint8_t branch = 0;
    std::uint16_t index = 0;  // 1 for the first decade, 0 for childhood
    std::int32_t start_age = 0;
    std::int32_t end_age = 0;
    std::int32_t start_year = 0;
    std::int32_t end_year = 0;
    bool is_childhood = false;
};

struct SmallLimit {
    std::uint8_t stem = 0;
    std::uint8_t branch = 0;
    std::int32_t virtual_age = 0;
};

struct YearPeriod {
    std::uint8_t level = 1;
    std::uint8_t stem = 0;
    std::uint8_t branch = 0;
    std::int32_t year = 0;
};

struct MonthPeriod {
    std::uint8_t level = 2;
    std::uint8_t stem = 0;
    std::uint8_t branch = 0;
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t sequence = 0;
    bool is_leap = false;
};

struct DayPeriod {
    std::uint8_t level = 3;
    std::uint8_t stem = 0;
    std::uint8_t branch = 0;
    std::uint8_t day = 0;
};

struct HourPeriod {
    std::uint8_t level = 4;
    std::uint8_t stem = 0;
    std::uint8_t branch = 0;
    std::uint8_t hour_branch = 0;
    std::uint8_t rat_hour_segment = 0;
};

struct AgeRange {
    std::int32_t start_age = 0;
    std::int32_t end_age = 0;
};

// The year whose branch starts the small limits: the solar one (from lichun)
// or the lunar one (from the lunar new year, the chart's own year).
enum class SmallLimitYear : std::uint8_t { Solar = 0, Lunar = 1 };

// The years a chart counts by: decades from the lunar birth year (as a flow
// with the lunar boundary), small limits from the branch of the year chosen.
inline std::int32_t lunar_birth_year(const NatalChart& natal) noexcept { return natal.facts.lunar_year; }
inline std::uint8_t small_limit_year_branch(const NatalChart& natal, SmallLimitYear year) noexcept {
    return natal.facts.pillars[year == SmallLimitYear::Lunar ? kLunarYear : kSolarYear].branch;
}
// A small-limit year code from Python: 0 solar, 1 lunar; anything else is an
// invalid argument.
SmallLimitYear small_limit_year_of(std::int32_t code);

// Whether the decades of a birth in `birth_year` move forward through the
// palaces.
bool decades_move_forward(const NatalChart& natal, std::int32_t birth_year) noexcept;

// The ages of the twelve decades that follow childhood, by branch of the
// palace each one rules.
KaldraStatus decade_ages(const NatalChart& natal, std::int32_t birth_year,
                         std::array<AgeRange, 12>* ages) noexcept;

// The virtual ages up to `oldest_age` whose small limit falls on `branch`.
KaldraStatus small_limit_ages(const NatalChart& natal, std::uint8_t year_branch, std::uint8_t branch,
                              std::int32_t oldest_age, std::vector<std::int32_t>* ages) noexcept;

KaldraStatus compute_decade_flow(const NatalChart& natal, std::int32_t birth_year,
                                 std::int32_t target_year, std::uint8_t strategy,
                                 DecadePeriod* period) noexcept;
KaldraStatus compute_childhood_period(const NatalChart& natal, std::int32_t birth_year,
                                      std::int32_t target_year, std::uint8_t strategy,
                                      DecadePeriod* period) noexcept;
KaldraStatus compute_small_limit(const NatalChart& natal, std::uint8_t year_branch,
                                 std::int32_t virtual_age, SmallLimit* limit) noexcept;
KaldraStatus compute_yearly_flow(const NatalChart& natal, std::int32_t year, YearPeriod* period) noexcept;
KaldraStatus compute_monthly_flow(const NatalChart& natal, std::int32_t year, std::uint8_t month,
                                  std::uint8_t sequence, bool is_leap, std::uint8_t month_offset,
                                  std::uint8_t natal_month, std::uint8_t natal_hour_branch,
                                  MonthPeriod* period) noexcept;
KaldraStatus compute_daily_flow(const NatalChart& natal, const MonthPeriod& month, std::uint8_t day,
                                std::uint8_t day_stem, DayPeriod* period) noexcept;
KaldraStatus compute_hourly_flow(const NatalChart& natal, const DayPeriod& day, Ganzhi hour_pillar,
                                 std::uint8_t segment, HourPeriod* period) noexcept;

}  // namespace kaldra::ziwei
