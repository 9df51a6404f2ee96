#include "common/calendar_years.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kaldra::ziwei {

namespace {

constexpr std::int64_t kUnixEpochJulianDay = 2440588;  // 1970-01-01

// lunar-python states solar-term instants as Julian dates of Beijing civil time (UTC+8).
constexpr double kBeijingOffsetDays = 8.0 / 24.0;

template <typename Value>
Value read_little_endian(std::span<const std::byte> bytes, std::size_t offset) noexcept {
    static_assert(std::endian::native == std::endian::little, "calendar_years.bin is little-endian");
    Value value;
    std::memcpy(&value, bytes.data() + offset, sizeof(Value));
    return value;
}

LunarMonth month_of(std::int64_t first_day, std::int64_t day_count, std::int64_t signed_number,
                    std::size_t index) noexcept {
    return LunarMonth{first_day, static_cast<std::int32_t>(day_count),
                      static_cast<std::int32_t>(signed_number < 0 ? -signed_number : signed_number),
                      signed_number < 0, static_cast<std::int32_t>(index + 1)};
}

}  // namespace

std::optional<CalendarYear> decode_year_record(std::span<const std::byte> record) noexcept {
    if (record.size() != kYearRecordSize) {
        return std::nullopt;
    }
    CalendarYear year;
    year.month_count = read_little_endian<std::uint8_t>(record, 0);
    if (year.month_count == 0 || year.month_count > kMaxLunarMonths) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < year.month_count; ++index) {
        const std::size_t offset = 1 + 6 * index;
        year.months[index] = month_of(read_little_endian<std::int32_t>(record, offset),
                                      read_little_endian<std::uint8_t>(record, offset + 4),
                                      read_little_endian<std::int8_t>(record, offset + 5), index);
    }
    for (std::size_t index = 0; index < kJieCount; ++index) {
        year.jie[index] = read_little_endian<double>(record, 1 + 6 * kMaxLunarMonths + 8 * index) - kBeijingOffsetDays;
    }
    return year;
}

CalendarYear calendar_year_of(std::span<const std::array<std::int64_t, 3>> months,
                              std::span<const double, kJieCount> beijing_jie) noexcept {
    CalendarYear year;
    year.month_count = std::min(months.size(), kMaxLunarMonths);
    for (std::size_t index = 0; index < year.month_count; ++index) {
        year.months[index] = month_of(months[index][0], months[index][1], months[index][2], index);
    }
    for (std::size_t index = 0; index < kJieCount; ++index) {
        year.jie[index] = beijing_jie[index] - kBeijingOffsetDays;
    }
    return year;
}

std::int32_t civil_year_of_day(std::int64_t julian_day_number) noexcept {
    // H. Hinnant's civil_from_days, from days since 1970-01-01.
    const std::int64_t shifted = julian_day_number - kUnixEpochJulianDay + 719468;
    const std::int64_t era = floor_div(shifted, 146097);
    const std::int64_t day_of_era = shifted - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    return static_cast<std::int32_t>(year_of_era + era * 400 + (month_index >= 10 ? 1 : 0));
}

std::int64_t julian_day_number(std::int64_t year, std::int64_t month, std::int64_t day) noexcept {
    // H. Hinnant's days_from_civil.
    const std::int64_t shifted_year = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(shifted_year, 400);
    const std::int64_t year_of_era = shifted_year - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468 + kUnixEpochJulianDay;
}

SplitJulianDate split_julian_date(std::int64_t julian_day_number, std::int64_t microsecond_of_day) noexcept {
    // A Julian date's day begins at noon.
    const std::int64_t after_noon = microsecond_of_day - kMicrosecondsPerDay / 2;
    const std::int64_t rest = floor_mod(after_noon, kMicrosecondsPerDay);
    // Both below 2^53: the quotient is the correctly rounded one, as Python's.
    return SplitJulianDate{julian_day_number + floor_div(after_noon, kMicrosecondsPerDay),
                           static_cast<double>(rest) / static_cast<double>(kMicrosecondsPerDay)};
}

SolarMonth solar_month(const CalendarYear& year, std::int32_t utc_year, double julian_date) noexcept {
    const auto after = std::upper_bound(year.jie.begin(), year.jie.end(), julian_date);
    // Position 0 is the previous year's daxue, before every instant of the year.
    const std::ptrdiff_t position = std::max<std::ptrdiff_t>(after - year.jie.begin() - 1, 0);
    const auto index = static_cast<std::size_t>(position);
    return SolarMonth{std::int64_t{12} * utc_year + position - 2, index, year.jie[index]};
}

std::optional<LunarDate> lunar_date_in(const CalendarYear& year, std::int32_t lunar_year,
                                       std::int64_t chart_day) noexcept {
    const std::span<const LunarMonth> months = year.lunar_months();
    if (months.empty() || chart_day < months.front().first_day ||
        chart_day >= months.back().first_day + months.back().day_count) {
        return std::nullopt;
    }
    const auto after = std::upper_bound(months.begin(), months.end(), chart_day,
                                        [](std::int64_t day, const LunarMonth& month) { return day < month.first_day; });
    const LunarMonth& month = *(after - 1);
    return LunarDate{lunar_year, month, static_cast<std::int32_t>(chart_day - month.first_day + 1)};
}

}  // namespace kaldra::ziwei
