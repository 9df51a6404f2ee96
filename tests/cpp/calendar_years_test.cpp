#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "common/calendar_years.hpp"

namespace kaldra::ziwei {
namespace {

TEST(CalendarYears, JulianDayNumbersOfCivilDates) {
    EXPECT_EQ(julian_day_number(2000, 1, 1), 2451545);
    EXPECT_EQ(julian_day_number(1970, 1, 1), 2440588);
    EXPECT_EQ(julian_day_number(1582, 10, 15), 2299161);  // the first Gregorian day
    EXPECT_EQ(julian_day_number(1, 1, 1), 1721426);
    EXPECT_EQ(julian_day_number(2024, 3, 1) - julian_day_number(2024, 2, 28), 2);  // a leap day between
    EXPECT_EQ(julian_day_number(1900, 3, 1) - julian_day_number(1900, 2, 28), 1);  // none in 1900
}

TEST(CalendarYears, CivilYearTurnsOnNewYearsDay) {
    for (const std::int32_t year : {-1, 0, 1, 2, 1582, 1900, 2000, 2024, 9999}) {
        const std::int64_t new_year = julian_day_number(year, 1, 1);
        EXPECT_EQ(civil_year_of_day(new_year), year);
        EXPECT_EQ(civil_year_of_day(new_year - 1), year - 1);
        EXPECT_EQ(civil_year_of_day(julian_day_number(year, 12, 31)), year);
    }
}

TEST(CalendarYears, JulianDateSplitsAtNoon) {
    constexpr std::int64_t kHour = 3'600'000'000;
    const SplitJulianDate midnight = split_julian_date(2451545, 0);
    EXPECT_EQ(midnight.day, 2451544);
    EXPECT_EQ(midnight.fraction, 0.5);
    const SplitJulianDate noon = split_julian_date(2451545, 12 * kHour);
    EXPECT_EQ(noon.day, 2451545);
    EXPECT_EQ(noon.fraction, 0.0);
    EXPECT_EQ(split_julian_date(2451545, 18 * kHour).fraction, 0.25);
    const SplitJulianDate before_noon = split_julian_date(2451545, 12 * kHour - 1);
    EXPECT_EQ(before_noon.day, 2451544);
    EXPECT_LT(before_noon.fraction, 1.0);
}

// A stored record: months (first day, day count, signed number), then 16 jie.
std::vector<std::byte> record_bytes(std::uint8_t count, const std::vector<std::array<std::int64_t, 3>>& months,
                                    double first_jie) {
    std::vector<std::byte> bytes(kYearRecordSize);
    bytes[0] = std::byte{count};
    for (std::size_t index = 0; index < months.size(); ++index) {
        const auto first_day = static_cast<std::int32_t>(months[index][0]);
        std::memcpy(bytes.data() + 1 + 6 * index, &first_day, 4);
        bytes[1 + 6 * index + 4] = static_cast<std::byte>(months[index][1]);
        bytes[1 + 6 * index + 5] = static_cast<std::byte>(static_cast<std::int8_t>(months[index][2]));
    }
    for (std::size_t index = 0; index < kJieCount; ++index) {
        const double jie = first_jie + 10.0 * static_cast<double>(index);
        std::memcpy(bytes.data() + 1 + 6 * kMaxLunarMonths + 8 * index, &jie, 8);
    }
    return bytes;
}

TEST(CalendarYears, DecodesARecordWithItsLeapMonthAndBeijingJie) {
    const auto bytes = record_bytes(3, {{100, 29, 1}, {129, 30, -1}, {159, 29, 2}}, 10.0);
    const std::optional<CalendarYear> year = decode_year_record(bytes);
    ASSERT_TRUE(year.has_value());
    ASSERT_EQ(year->lunar_months().size(), 3U);
    const LunarMonth& leap = year->months[1];
    EXPECT_EQ(leap.first_day, 129);
    EXPECT_EQ(leap.day_count, 30);
    EXPECT_EQ(leap.number, 1);
    EXPECT_TRUE(leap.is_leap);
    EXPECT_EQ(leap.sequence, 2);
    EXPECT_EQ(year->months[2].number, 2);
    EXPECT_EQ(year->months[2].sequence, 3);
    EXPECT_EQ(year->jie[0], 10.0 - 8.0 / 24.0);  // Beijing time to UTC
    EXPECT_EQ(year->jie[15], 160.0 - 8.0 / 24.0);
}

TEST(CalendarYears, RefusesMalformedRecords) {
    EXPECT_FALSE(decode_year_record(record_bytes(0, {}, 0.0)).has_value());
    EXPECT_FALSE(decode_year_record(record_bytes(14, {}, 0.0)).has_value());
    auto short_record = record_bytes(1, {{100, 29, 1}}, 0.0);
    short_record.pop_back();
    EXPECT_FALSE(decode_year_record(short_record).has_value());
}

CalendarYear synthetic_year(std::int64_t first_day, double first_jie) {
    const std::array<std::array<std::int64_t, 3>, 3> months{
        {{first_day, 29, 1}, {first_day + 29, 30, -1}, {first_day + 59, 29, 2}}};
    std::array<double, kJieCount> jie{};
    for (std::size_t index = 0; index < kJieCount; ++index) {
        jie[index] = first_jie + 30.0 * static_cast<double>(index) + 8.0 / 24.0;  // stated in Beijing time
    }
    return calendar_year_of(months, jie);
}

TEST(CalendarYears, SolarMonthStartsAtItsJie) {
    const CalendarYear year = synthetic_year(0, 100.0);
    EXPECT_EQ(solar_month(year, 2000, 100.5).serial, 12 * 2000 - 2);  // after daxue: the rat month
    EXPECT_EQ(solar_month(year, 2000, 130.0).serial, 12 * 2000 - 1);  // the jie's own instant starts the month
    EXPECT_EQ(solar_month(year, 2000, 130.0).jie, 130.0);
    EXPECT_EQ(solar_month(year, 2000, 129.9).jie, 100.0);
    EXPECT_EQ(solar_month(year, 2000, 1000.0).serial, 12 * 2000 + 13);
}

TEST(CalendarYears, LunarDateWithinTheYearsMonths) {
    const CalendarYear year = synthetic_year(100, 0.0);
    EXPECT_FALSE(lunar_date_in(year, 7, 99).has_value());
    EXPECT_FALSE(lunar_date_in(year, 7, 188).has_value());
    const auto last_of_first = lunar_date_in(year, 7, 128);
    ASSERT_TRUE(last_of_first.has_value());
    EXPECT_EQ(last_of_first->year, 7);
    EXPECT_EQ(last_of_first->day, 29);
    EXPECT_EQ(last_of_first->month.sequence, 1);
    const auto leap = lunar_date_in(year, 7, 129);
    ASSERT_TRUE(leap.has_value());
    EXPECT_TRUE(leap->month.is_leap);
    EXPECT_EQ(leap->day, 1);
    EXPECT_EQ(lunar_date_in(year, 7, 187)->day, 29);
}

struct MissingYear {
    std::int32_t year;
};

// Lunar year 1999 runs to 2000-02-04 here, so 2000-01-01 is read in it; the jie of
// 1999-12-07 is at 23:00 on the clock.
class MomentFactsTest : public ::testing::Test {
protected:
    std::map<std::int32_t, CalendarYear> years{
        {1999, synthetic_year(julian_day_number(2000, 2, 5) - 88, 0.0)},
        {2000, synthetic_year(julian_day_number(2000, 2, 5), static_cast<double>(julian_day_number(1999, 12, 7)) + 0.5)},
    };

    std::optional<MomentFacts> facts_at(std::int64_t clock_day, std::int64_t clock_hour, bool day_turns_at_23) {
        return moment_facts(
            [this](std::int32_t year) -> const CalendarYear& {
                const auto found = years.find(year);
                if (found == years.end()) {
                    throw MissingYear{year};
                }
                return found->second;
            },
            [](double jie) { return LocalClock{static_cast<std::int64_t>(jie), 23}; },
            split_julian_date(clock_day, clock_hour * 3'600'000'000), 2000, LocalClock{clock_day, clock_hour},
            day_turns_at_23);
    }
};

TEST_F(MomentFactsTest, LateRatHourTurnsTheDayOnlyWhenTheDayTurnsAt23) {
    const std::int64_t new_year = julian_day_number(2000, 1, 1);
    const auto at_midnight = facts_at(new_year, 23, false);
    const auto at_23 = facts_at(new_year, 23, true);
    ASSERT_TRUE(at_midnight.has_value() && at_23.has_value());
    EXPECT_EQ(at_midnight->lunar.year, 1999);
    EXPECT_EQ(at_23->lunar.day, at_midnight->lunar.day + 1);
    // The jie's own late rat hour turns alike, so the count from it does not move.
    EXPECT_EQ(at_midnight->solar_day_from_previous_jie, new_year - julian_day_number(1999, 12, 7) + 1);
    EXPECT_EQ(at_23->solar_day_from_previous_jie, at_midnight->solar_day_from_previous_jie);
    EXPECT_EQ(pillar_code(at_23->pillars.day), pillar_code(sexagenary_ganzhi(new_year + 1 + 49)));
    EXPECT_EQ(pillar_code(at_midnight->pillars.hour), pillar_code(at_23->pillars.hour));
}

TEST_F(MomentFactsTest, AYearItLacksIsAskedFor) {
    years.erase(1999);
    try {
        facts_at(julian_day_number(2000, 1, 1), 12, true);
        FAIL() << "expected the lookup to ask for 1999";
    } catch (const MissingYear& missing) {
        EXPECT_EQ(missing.year, 1999);
    }
}

TEST_F(MomentFactsTest, NoLunarYearHoldingTheDayIsNoFacts) {
    years.emplace(2001, synthetic_year(0, 0.0));
    EXPECT_FALSE(facts_at(julian_day_number(2000, 12, 31), 12, true).has_value());
}

}  // namespace
}  // namespace kaldra::ziwei
