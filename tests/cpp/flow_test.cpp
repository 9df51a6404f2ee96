#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/chart.hpp"
#include "flow/flow_queries.hpp"
#include "flow/flow_request.hpp"
#include "flow/layers.hpp"
#include "flow/periods.hpp"
#include "test_support.hpp"

namespace kaldra::ziwei {
namespace {

using test_support::kTestFingerprint;
using test_support::make_tables;
using test_support::shifted_rule;

constexpr std::uint8_t kTraditional = 0;
constexpr std::uint8_t kYearByYear = 1;

// Palace stems of a jia year by branch.
constexpr std::array<std::uint8_t, 12> kJiaYearStems = {2, 3, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1};

// A valid natal record: jia-zi pillars, palace stems of a jia year, empty
// palace sets of `star_count` bits, tables fingerprint of make_tables.
NatalChart make_natal(std::uint8_t bureau, std::uint8_t life, std::uint8_t gender,
                      std::uint64_t star_count = 6) {
    NatalChart natal;
    natal.tables_fingerprint = kTestFingerprint;
    natal.anchors.pillars.fill(Ganzhi{0, 0});
    natal.anchors.bureau = bureau;
    natal.anchors.ziwei = 2;
    natal.anchors.tianfu = 2;
    for (std::size_t palace = 0; palace < 12; ++palace) {
        natal.anchors.palace_branches[palace] = branch_mod(life - static_cast<int>(palace));
    }
    natal.body_palace = life;
    natal.gender = gender;
    natal.palace_stems = kJiaYearStems;
    for (DynamicBitset& palace : natal.palace_stars) {
        palace.resize(star_count);
    }
    natal.transform_masks.assign(star_count, 0);
    return natal;
}

// ---------------------------------------------------------------------------
// Decade, childhood and small limit

struct DecadeCase {
    const char* name;
    std::uint8_t bureau;
    std::uint8_t gender;
    std::int32_t birth_year;
    std::int32_t target_year;
    std::uint8_t strategy;
    std::uint16_t index;
    std::int32_t start_age;
    std::int32_t end_age;
    std::int32_t start_year;
    std::int32_t end_year;
    std::uint8_t branch;
};

TEST(DecadeFlow, PeriodsByBureauDirectionAndStrategy) {
    // Life palace at branch 2 throughout; 2000 and 1984 have yang stems, 2001 a yin one.
    const DecadeCase cases[] = {
        {"worked case, forward", 2, 0, 1984, 2024, kTraditional, 4, 34, 43, 2017, 2026, 5},
        {"worked case, backward", 2, 1, 1984, 2024, kTraditional, 4, 34, 43, 2017, 2026, 11},
        {"bureau 2, birth year", 0, 0, 2000, 2000, kTraditional, 0, 1, 1, 2000, 2000, 2},
        {"bureau 2, first decade", 0, 0, 2000, 2001, kTraditional, 1, 2, 11, 2001, 2010, 2},
        {"bureau 2, last year of decade 1", 0, 0, 2000, 2010, kTraditional, 1, 2, 11, 2001, 2010, 2},
        {"bureau 2, decade 2 forward", 0, 0, 2000, 2011, kTraditional, 2, 12, 21, 2011, 2020, 3},
        {"bureau 2, decade 2 backward", 0, 1, 2000, 2011, kTraditional, 2, 12, 21, 2011, 2020, 1},
        {"yin year, gender 1 forward", 0, 1, 2001, 2012, kTraditional, 2, 12, 21, 2012, 2021, 3},
        {"bureau 6, age 5 is childhood", 4, 0, 2000, 2004, kTraditional, 0, 5, 5, 2004, 2004, 4},
        {"bureau 6, age 6 starts decade 1", 4, 0, 2000, 2005, kTraditional, 1, 6, 15, 2005, 2014, 2},
        {"traditional age 2 forward", 4, 0, 2000, 2001, kTraditional, 0, 2, 2, 2001, 2001, 10},
        {"traditional age 2 backward", 4, 1, 2000, 2001, kTraditional, 0, 2, 2, 2001, 2001, 10},
        {"traditional age 4", 4, 0, 2000, 2003, kTraditional, 0, 4, 4, 2003, 2003, 0},
        {"year by year age 3 forward", 4, 0, 2000, 2002, kYearByYear, 0, 3, 3, 2002, 2002, 4},
        {"year by year age 3 backward", 4, 1, 2000, 2002, kYearByYear, 0, 3, 3, 2002, 2002, 0},
        {"largest decade", 0, 0, 0, 655350, kTraditional, 65535, 655342, 655351, 655341, 655350, 4},
        {"latest start year", 0, 0, 2147483637, 2147483640, kTraditional, 1, 2, 11, 2147483638,
         std::numeric_limits<std::int32_t>::max(), 2},
    };
    for (const DecadeCase& c : cases) {
        const NatalChart natal = make_natal(c.bureau, 2, c.gender);
        DecadePeriod period;
        ASSERT_EQ(compute_decade_flow(natal, c.birth_year, c.target_year, c.strategy, &period), kStatusOk)
            << c.name;
        EXPECT_EQ(period.level, 0) << c.name;
        EXPECT_EQ(period.index, c.index) << c.name;
        EXPECT_EQ(period.is_childhood, c.index == 0) << c.name;
        EXPECT_EQ(period.start_age, c.start_age) << c.name;
        EXPECT_EQ(period.end_age, c.end_age) << c.name;
        EXPECT_EQ(period.start_year, c.start_year) << c.name;
        EXPECT_EQ(period.end_year, c.end_year) << c.name;
        EXPECT_EQ(period.branch, c.branch) << c.name;
        EXPECT_EQ(period.stem, kJiaYearStems[c.branch]) << c.name;
    }
}

TEST(DecadeFlow, Rejections) {
    struct Case {
        const char* name;
        std::int32_t birth_year;
        std::int32_t target_year;
        std::uint8_t strategy;
    };
    const Case cases[] = {
        {"decade beyond 65535", 0, 655351, kTraditional},
        {"start year past the int32 limit", 2147483638, 2147483639, kTraditional},
        {"target before birth", 2000, 1999, kTraditional},
        {"strategy 2", 2000, 2030, 2},
        {"strategy 2 in childhood", 2000, 2000, 2},
    };
    const NatalChart natal = make_natal(0, 2, 0);
    for (const Case& c : cases) {
        DecadePeriod period;
        period.index = 777;
        EXPECT_EQ(compute_decade_flow(natal, c.birth_year, c.target_year, c.strategy, &period),
                  kStatusInvalidArgument)
            << c.name;
        EXPECT_EQ(period.index, 777) << c.name;
    }
    EXPECT_EQ(compute_decade_flow(natal, 2000, 2030, kTraditional, nullptr), kStatusInvalidArgument);
}

TEST(ChildhoodPeriod, OnlyBeforeTheFirstDecade) {
    const NatalChart natal = make_natal(0, 2, 0);
    DecadePeriod period;
    EXPECT_EQ(compute_childhood_period(natal, 2000, 2000, kTraditional, &period), kStatusOk);
    EXPECT_EQ(compute_childhood_period(natal, 2000, 2001, kTraditional, &period), kStatusInvalidArgument);
    EXPECT_EQ(compute_childhood_period(natal, 2000, 1999, kYearByYear, &period), kStatusInvalidArgument);
}

TEST(SmallLimit, StartsByYearBranchAndRunsByGender) {
    struct Case {
        std::uint8_t year_branch;
        std::uint8_t gender;
        std::int32_t virtual_age;
        std::uint8_t branch;
    };
    const Case cases[] = {
        {2, 0, 1, 4}, {2, 0, 2, 5}, {2, 0, 3, 6}, {2, 1, 1, 4}, {2, 1, 2, 3},
        {0, 0, 1, 10}, {11, 0, 1, 1}, {5, 1, 1, 7}, {0, 0, 41, 2}, {0, 1, 41, 6},
    };
    for (const Case& c : cases) {
        const NatalChart natal = make_natal(2, 2, c.gender);
        SmallLimit limit;
        ASSERT_EQ(compute_small_limit(natal, c.year_branch, c.virtual_age, &limit), kStatusOk);
        const std::string label = "year branch " + std::to_string(c.year_branch) + ", gender " +
                                  std::to_string(c.gender) + ", age " + std::to_string(c.virtual_age);
        EXPECT_EQ(limit.branch, c.branch) << label;
        EXPECT_EQ(limit.stem, kJiaYearStems[c.branch]) << label;
        EXPECT_EQ(limit.virtual_age, c.virtual_age) << label;
    }
}

TEST(SmallLimit, YearBranchIsTheSolarOrTheLunarYears) {
    // Born after lichun and before the lunar new year: solar year you (9), lunar
    // year shen (8), as 1945-02-07.
    NatalChart natal = make_natal(2, 2, 0);
    natal.facts.pillars[kSolarYear] = Ganzhi{1, 9};
    natal.facts.pillars[kLunarYear] = Ganzhi{0, 8};
    EXPECT_EQ(small_limit_year_branch(natal, SmallLimitYear::Solar), 9);
    EXPECT_EQ(small_limit_year_branch(natal, SmallLimitYear::Lunar), 8);
    EXPECT_EQ(small_limit_year_of(0), SmallLimitYear::Solar);
    EXPECT_EQ(small_limit_year_of(1), SmallLimitYear::Lunar);
    EXPECT_THROW(small_limit_year_of(2), std::invalid_argument);
    EXPECT_THROW(small_limit_year_of(-1), std::invalid_argument);
}

TEST(DecadeAges, TwelveDecadesFromTheLifePalace) {
    // Metal 4 (bureau index 2), life palace at branch 2: the first decade
    // (ages 4-13) rules branch 2; forward the second rules 3, backward 1.
    struct Case {
        const char* name;
        std::uint8_t gender;
        std::int32_t birth_year;
        std::uint8_t branch;
        std::int32_t start_age;
    };
    const Case cases[] = {
        {"first decade", 0, 1984, 2, 4},      {"forward, second", 0, 1984, 3, 14},
        {"forward, eleventh", 0, 1984, 0, 104}, {"forward, last", 0, 1984, 1, 114},
        {"backward, second", 1, 1984, 1, 14}, {"backward, fourth", 1, 1984, 11, 34},
        {"yin year male runs backward", 0, 1985, 1, 14}, {"yin year female runs forward", 1, 1985, 3, 14},
    };
    for (const Case& c : cases) {
        std::array<AgeRange, 12> ages{};
        ASSERT_EQ(decade_ages(make_natal(2, 2, c.gender), c.birth_year, &ages), kStatusOk) << c.name;
        EXPECT_EQ(ages[c.branch].start_age, c.start_age) << c.name;
        EXPECT_EQ(ages[c.branch].end_age, c.start_age + 9) << c.name;
    }
    EXPECT_TRUE(decades_move_forward(make_natal(2, 2, 0), 1984));
    EXPECT_FALSE(decades_move_forward(make_natal(2, 2, 1), 1984));
    EXPECT_FALSE(decades_move_forward(make_natal(2, 2, 0), 1985));
    EXPECT_EQ(decade_ages(make_natal(2, 2, 0), 1984, nullptr), kStatusInvalidArgument);
}

// The age table and the decade flow are one rule: every year of a decade
// lands on the branch whose ages hold it.
TEST(DecadeAges, AgreeWithTheDecadeFlow) {
    for (std::uint8_t bureau = 0; bureau < 5; ++bureau) {
        for (std::uint8_t gender = 0; gender < 2; ++gender) {
            for (const std::int32_t birth_year : {1983, 1984}) {
                const NatalChart natal = make_natal(bureau, 7, gender);
                std::array<AgeRange, 12> ages{};
                ASSERT_EQ(decade_ages(natal, birth_year, &ages), kStatusOk);
                for (std::int32_t age = bureau + 2; age < bureau + 122; ++age) {
                    DecadePeriod period;
                    ASSERT_EQ(compute_decade_flow(natal, birth_year, birth_year + age - 1, kTraditional, &period),
                              kStatusOk);
                    EXPECT_EQ(ages[period.branch].start_age, period.start_age) << "age " << age;
                    EXPECT_EQ(ages[period.branch].end_age, period.end_age) << "age " << age;
                }
            }
        }
    }
}

TEST(SmallLimitAges, EveryTwelveYearsFromTheFirst) {
    // Year branch zi starts at xu (10): a male reaches yin (2) at age 5, a
    // female (counting back from xu) at age 9. Year branch yin starts at chen.
    struct Case {
        std::uint8_t year_branch;
        std::uint8_t gender;
        std::uint8_t branch;
        std::int32_t oldest_age;
        std::vector<std::int32_t> ages;
    };
    const Case cases[] = {
        {0, 0, 10, 30, {1, 13, 25}}, {0, 0, 2, 30, {5, 17, 29}},  {0, 1, 2, 30, {9, 21}},
        {2, 0, 4, 12, {1}},          {2, 0, 3, 24, {12, 24}},     {1, 1, 8, 11, {}},
        {1, 1, 8, 12, {12}},         {0, 0, 10, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> ages{99};
        ASSERT_EQ(small_limit_ages(make_natal(2, 2, c.gender), c.year_branch, c.branch, c.oldest_age, &ages),
                  kStatusOk);
        EXPECT_EQ(ages, c.ages) << "year branch " << int{c.year_branch} << ", gender " << int{c.gender}
                                << ", branch " << int{c.branch};
    }
}

TEST(SmallLimitAges, AgreeWithTheSmallLimit) {
    for (std::uint8_t year_branch = 0; year_branch < 12; ++year_branch) {
        for (std::uint8_t gender = 0; gender < 2; ++gender) {
            const NatalChart natal = make_natal(2, 2, gender);
            std::array<std::vector<std::int32_t>, 12> by_branch;
            for (std::uint8_t branch = 0; branch < 12; ++branch) {
                ASSERT_EQ(small_limit_ages(natal, year_branch, branch, 120, &by_branch[branch]), kStatusOk);
            }
            for (std::int32_t age = 1; age <= 120; ++age) {
                SmallLimit limit;
                ASSERT_EQ(compute_small_limit(natal, year_branch, age, &limit), kStatusOk);
                const std::vector<std::int32_t>& ages = by_branch[limit.branch];
                EXPECT_NE(std::find(ages.begin(), ages.end(), age), ages.end()) << "age " << age;
            }
        }
    }
}

TEST(SmallLimitAges, Rejections) {
    const NatalChart natal = make_natal(2, 2, 0);
    std::vector<std::int32_t> ages{7};
    EXPECT_EQ(small_limit_ages(natal, 12, 0, 30, &ages), kStatusInvalidArgument);
    EXPECT_EQ(small_limit_ages(natal, 0, 12, 30, &ages), kStatusInvalidArgument);
    EXPECT_EQ(ages, std::vector<std::int32_t>{7});
    EXPECT_EQ(small_limit_ages(natal, 0, 0, 30, nullptr), kStatusInvalidArgument);
}

TEST(FlowRequest, BeforeBirthComparesDayThenFraction) {
    NatalChart natal = make_natal(2, 2, 0);
    natal.facts.instant_utc = SplitJulianDate{2445774, 0.5};
    struct Case {
        SplitJulianDate instant;
        bool before;
    };
    const Case cases[] = {
        {{2445774, 0.5}, false}, {{2445774, 0.4999}, true}, {{2445774, 0.5001}, false},
        {{2445773, 0.9}, true},  {{2445775, 0.1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_before_birth(natal, c.instant), c.before) << c.instant.day << " + " << c.instant.fraction;
    }
}

TEST(SmallLimit, Rejections) {
    const NatalChart natal = make_natal(2, 2, 0);
    SmallLimit limit{9, 9, 9};
    EXPECT_EQ(compute_small_limit(natal, 12, 1, &limit), kStatusInvalidArgument);
    EXPECT_EQ(compute_small_limit(natal, 0, 0, &limit), kStatusInvalidArgument);
    EXPECT_EQ(limit.virtual_age, 9);
    EXPECT_EQ(compute_small_limit(natal, 0, 1, nullptr), kStatusInvalidArgument);
}

// Every period computation refuses a natal record it cannot trust.
TEST(Periods, RejectACorruptNatalRecord) {
    const std::function<void(NatalChart&)> spoilers[] = {
        [](NatalChart& n) { n.gender = 2; },
        [](NatalChart& n) { n.body_palace = 12; },
        [](NatalChart& n) { n.palace_stems[7] = 10; },
        [](NatalChart& n) { n.anchors.bureau = 5; },
        [](NatalChart& n) { n.anchors.palace_branches[3] = n.anchors.palace_branches[4]; },
    };
    const MonthPeriod month{2, 3, 4, 2024, 2, 2, false};
    const DayPeriod day{3, 5, 1, 10};
    for (std::size_t index = 0; index < std::size(spoilers); ++index) {
        NatalChart natal = make_natal(2, 2, 0);
        spoilers[index](natal);
        DecadePeriod decade;
        DecadePeriod childhood;
        SmallLimit limit;
        YearPeriod year;
        MonthPeriod month_out;
        DayPeriod day_out;
        HourPeriod hour_out;
        EXPECT_EQ(compute_decade_flow(natal, 1984, 2024, kTraditional, &decade), kStatusInvalidArgument)
            << index;
        EXPECT_EQ(compute_childhood_period(natal, 1984, 1984, kTraditional, &childhood),
                  kStatusInvalidArgument)
            << index;
        EXPECT_EQ(compute_small_limit(natal, 0, 41, &limit), kStatusInvalidArgument) << index;
        EXPECT_EQ(compute_yearly_flow(natal, 2024, &year), kStatusInvalidArgument) << index;
        EXPECT_EQ(compute_monthly_flow(natal, 2024, 2, 2, false, 1, 5, 3, &month_out), kStatusInvalidArgument)
            << index;
        EXPECT_EQ(compute_daily_flow(natal, month, 10, 5, &day_out), kStatusInvalidArgument) << index;
        EXPECT_EQ(compute_hourly_flow(natal, day, Ganzhi{4, 6}, 0, &hour_out), kStatusInvalidArgument)
            << index;
    }
}

// ---------------------------------------------------------------------------
// Year, month, day and hour

TEST(YearlyFlow, CoordinateIsTheYearPillar) {
    const NatalChart natal = make_natal(2, 2, 0);
    const std::array<YearPeriod, 3> expected = {{{1, 0, 4, 2024}, {1, 6, 8, 0}, {1, 5, 7, -1}}};
    for (const YearPeriod& want : expected) {
        YearPeriod period;
        ASSERT_EQ(compute_yearly_flow(natal, want.year, &period), kStatusOk);
        EXPECT_EQ(period.level, 1);
        EXPECT_EQ(period.stem, want.stem) << want.year;
        EXPECT_EQ(period.branch, want.branch) << want.year;
        EXPECT_EQ(period.year, want.year);
    }
}

TEST(FlowChain, MonthDayAndHourOf2024) {
    const NatalChart natal = make_natal(2, 2, 0);
    // Natal month 5 and hour branch 3 put the first month at branch 3.
    MonthPeriod first;
    ASSERT_EQ(compute_monthly_flow(natal, 2024, 1, 1, false, 0, 5, 3, &first), kStatusOk);
    EXPECT_EQ(first.branch, 3);
    EXPECT_EQ(first.stem, 2);

    MonthPeriod month;
    ASSERT_EQ(compute_monthly_flow(natal, 2024, 2, 2, true, 1, 5, 3, &month), kStatusOk);
    EXPECT_EQ(month.level, 2);
    EXPECT_EQ(month.stem, 3);
    EXPECT_EQ(month.branch, 4);
    EXPECT_EQ(month.year, 2024);
    EXPECT_EQ(month.month, 2);
    EXPECT_EQ(month.sequence, 2);
    EXPECT_TRUE(month.is_leap);

    DayPeriod day;
    ASSERT_EQ(compute_daily_flow(natal, month, 10, 7, &day), kStatusOk);
    EXPECT_EQ(day.level, 3);
    EXPECT_EQ(day.stem, 7);
    EXPECT_EQ(day.branch, 1);
    EXPECT_EQ(day.day, 10);

    HourPeriod hour;
    ASSERT_EQ(compute_hourly_flow(natal, day, Ganzhi{4, 6}, 0, &hour), kStatusOk);
    EXPECT_EQ(hour.level, 4);
    EXPECT_EQ(hour.stem, 4);
    EXPECT_EQ(hour.branch, 7);
    EXPECT_EQ(hour.hour_branch, 6);
    EXPECT_EQ(hour.rat_hour_segment, 0);
}

TEST(MonthlyFlow, FirstMonthBranchSequenceAndStem) {
    struct Case {
        const char* name;
        std::int32_t year;
        std::uint8_t sequence;
        std::uint8_t offset;
        std::uint8_t natal_month;
        std::uint8_t natal_hour;
        std::uint8_t stem;
        std::uint8_t branch;
    };
    // 2024 is jia-chen (year branch 4), 1988 wu-chen.
    const Case cases[] = {
        {"natal month 1, hour 0: first month at the year branch", 2024, 1, 0, 1, 0, 2, 4},
        {"third month two branches on", 2024, 3, 0, 1, 0, 2, 6},
        {"natal month 3, hour 2", 2024, 1, 0, 3, 2, 2, 4},
        {"thirteenth month back at the first", 2024, 13, 0, 5, 3, 2, 3},
        {"wu year starts at jia", 1988, 1, 0, 1, 0, 0, 4},
        {"offset 12 is two stems on", 2024, 1, 12, 1, 0, 4, 4},
        {"year before year 0", -1, 1, 0, 1, 0, 2, 7},
    };
    const NatalChart natal = make_natal(2, 2, 0);
    for (const Case& c : cases) {
        MonthPeriod period;
        ASSERT_EQ(compute_monthly_flow(natal, c.year, 1, c.sequence, false, c.offset, c.natal_month,
                                       c.natal_hour, &period),
                  kStatusOk)
            << c.name;
        EXPECT_EQ(period.stem, c.stem) << c.name;
        EXPECT_EQ(period.branch, c.branch) << c.name;
    }
}

TEST(MonthlyFlow, Rejections) {
    struct Case {
        const char* name;
        std::uint8_t month;
        std::uint8_t sequence;
        std::uint8_t offset;
        std::uint8_t natal_month;
        std::uint8_t natal_hour;
    };
    const Case cases[] = {
        {"sequence 0", 1, 0, 0, 5, 3},     {"sequence 14", 1, 14, 0, 5, 3}, {"month 0", 0, 1, 0, 5, 3},
        {"month 13", 13, 1, 0, 5, 3},      {"offset 13", 1, 1, 13, 5, 3},   {"natal month 0", 1, 1, 0, 0, 3},
        {"natal month 13", 1, 1, 0, 13, 3}, {"natal hour 12", 1, 1, 0, 5, 12},
    };
    const NatalChart natal = make_natal(2, 2, 0);
    for (const Case& c : cases) {
        MonthPeriod period;
        period.year = 777;
        EXPECT_EQ(compute_monthly_flow(natal, 2024, c.month, c.sequence, false, c.offset, c.natal_month,
                                       c.natal_hour, &period),
                  kStatusInvalidArgument)
            << c.name;
        EXPECT_EQ(period.year, 777) << c.name;
    }
}

TEST(DailyFlow, DaysCountFromTheMonthBranch) {
    const NatalChart natal = make_natal(2, 2, 0);
    const MonthPeriod month{2, 3, 4, 2024, 2, 2, false};
    const std::array<std::pair<std::uint8_t, std::uint8_t>, 4> day_and_branch = {
        {{1, 4}, {13, 4}, {32, 11}, {10, 1}}};
    for (const auto& [day_number, branch] : day_and_branch) {
        DayPeriod day;
        ASSERT_EQ(compute_daily_flow(natal, month, day_number, 9, &day), kStatusOk);
        EXPECT_EQ(day.branch, branch) << "day " << int{day_number};
        EXPECT_EQ(day.stem, 9);
    }
}

TEST(DailyFlow, Rejections) {
    const NatalChart natal = make_natal(2, 2, 0);
    const MonthPeriod month{2, 3, 4, 2024, 2, 2, false};
    MonthPeriod wrong_level = month;
    wrong_level.level = 1;
    MonthPeriod bad_stem = month;
    bad_stem.stem = 10;
    MonthPeriod bad_branch = month;
    bad_branch.branch = 12;
    DayPeriod day{3, 9, 9, 9};
    EXPECT_EQ(compute_daily_flow(natal, month, 0, 5, &day), kStatusInvalidArgument);
    EXPECT_EQ(compute_daily_flow(natal, month, 33, 5, &day), kStatusInvalidArgument);
    EXPECT_EQ(compute_daily_flow(natal, month, 10, 10, &day), kStatusInvalidArgument);
    EXPECT_EQ(compute_daily_flow(natal, wrong_level, 10, 5, &day), kStatusInvalidArgument);
    EXPECT_EQ(compute_daily_flow(natal, bad_stem, 10, 5, &day), kStatusInvalidArgument);
    EXPECT_EQ(compute_daily_flow(natal, bad_branch, 10, 5, &day), kStatusInvalidArgument);
    EXPECT_EQ(day.day, 9);
}

TEST(HourlyFlow, RatHourSegments) {
    const NatalChart natal = make_natal(2, 2, 0);
    const DayPeriod day{3, 5, 1, 10};
    struct Case {
        Ganzhi hour;
        std::uint8_t segment;
        KaldraStatus status;
    };
    const Case cases[] = {
        {{0, 0}, 0, kStatusInvalidArgument}, {{0, 0}, 1, kStatusOk},
        {{2, 0}, 3, kStatusOk},              {{0, 0}, 4, kStatusInvalidArgument},
        {{3, 3}, 2, kStatusInvalidArgument}, {{3, 3}, 0, kStatusOk},
        {{0, 1}, 0, kStatusInvalidArgument}, {{10, 0}, 1, kStatusInvalidArgument},
    };
    for (const Case& c : cases) {
        HourPeriod hour{4, 9, 9, 9, 9};
        const std::string label = "hour (" + std::to_string(c.hour.stem) + ", " +
                                  std::to_string(c.hour.branch) + "), segment " + std::to_string(c.segment);
        EXPECT_EQ(compute_hourly_flow(natal, day, c.hour, c.segment, &hour), c.status) << label;
        if (c.status == kStatusOk) {
            EXPECT_EQ(hour.branch, (day.branch + c.hour.branch) % 12) << label;
            EXPECT_EQ(hour.stem, c.hour.stem) << label;
            EXPECT_EQ(hour.rat_hour_segment, c.segment) << label;
        } else {
            EXPECT_EQ(hour.branch, 9) << label;
        }
    }
    DayPeriod wrong_level = day;
    wrong_level.level = 2;
    HourPeriod hour;
    EXPECT_EQ(compute_hourly_flow(natal, wrong_level, Ganzhi{3, 3}, 0, &hour), kStatusInvalidArgument);
}

// ---------------------------------------------------------------------------
// Flow layers

// Four natal stars and two flow stars (4 follows the coordinate stem, 5 the
// stem plus one), every stem transforming stars 0..3.
CompiledTables layer_tables() {
    return make_tables(4, 2);
}

FlowLayer build(std::uint8_t level, Ganzhi coordinate, const NatalChart& natal,
                const CompiledTables& tables) {
    FlowLayer layer;
    EXPECT_EQ(build_flow_layer(level, coordinate, natal, tables, &layer), kStatusOk);
    return layer;
}

std::vector<std::uint8_t> positions_of(const FlowLayer& layer) {
    std::vector<std::uint8_t> positions;
    EXPECT_EQ(flow_star_positions(layer, &positions), kStatusOk);
    return positions;
}

TEST(FlowLayers, LayerCarriesCoordinateFlowStarsAndTransforms) {
    CompiledTables tables = layer_tables();
    tables.sihua[3] = {3, 0, 1, 2};
    const NatalChart natal = make_natal(2, 2, 0);
    const FlowLayer layer = build(1, Ganzhi{3, 5}, natal, tables);
    EXPECT_EQ(layer.tables_fingerprint, kTestFingerprint);
    EXPECT_EQ(layer.level, 1);
    EXPECT_EQ(layer.life_palace, 5);
    EXPECT_EQ(layer.coordinate_stem, 3);
    EXPECT_EQ(layer.coordinate_branch, 5);
    EXPECT_EQ(layer.transforms, (std::array<StarId, 4>{3, 0, 1, 2}));
    for (const DynamicBitset& palace : layer.palace_stars) {
        EXPECT_EQ(palace.size(), 6U);
    }
    EXPECT_EQ(positions_of(layer),
              (std::vector<std::uint8_t>{kNoBranch, kNoBranch, kNoBranch, kNoBranch, 3, 4}));
}

TEST(FlowLayers, FlowStarsFollowEachLayersCoordinate) {
    const CompiledTables tables = layer_tables();
    const NatalChart natal = make_natal(2, 2, 0);
    const std::array<Ganzhi, 3> coordinates = {{{5, 7}, {0, 4}, {8, 2}}};
    for (const Ganzhi coordinate : coordinates) {
        const std::vector<std::uint8_t> positions = positions_of(build(0, coordinate, natal, tables));
        EXPECT_EQ(positions[4], coordinate.stem) << "stem " << int{coordinate.stem};
        EXPECT_EQ(positions[5], coordinate.stem + 1) << "stem " << int{coordinate.stem};
    }
}

TEST(FlowLayers, FlowTablesReadTheBranchAndTheNatalGender) {
    CompiledTables tables = layer_tables();
    tables.flow_rules[0] = shifted_rule(4, InputSource::SolarYearBranch, 3);
    tables.flow_rules[1] = shifted_rule(5, InputSource::BirthGender, 6);
    for (const std::uint8_t gender : {std::uint8_t{0}, std::uint8_t{1}}) {
        const std::vector<std::uint8_t> positions =
            positions_of(build(2, Ganzhi{1, 11}, make_natal(2, 2, gender), tables));
        EXPECT_EQ(positions[4], 2);
        EXPECT_EQ(positions[5], 6 + gender);
    }
}

TEST(FlowLayers, BuildRejections) {
    struct Case {
        const char* name;
        std::uint8_t level;
        Ganzhi coordinate;
        std::function<void(NatalChart&, CompiledTables&)> spoil;
    };
    const auto keep = [](NatalChart&, CompiledTables&) {};
    const Case cases[] = {
        {"level 5", 5, {0, 4}, keep},
        {"stem 10", 1, {10, 4}, keep},
        {"branch 12", 1, {0, 12}, keep},
        {"gender 2", 1, {0, 4}, [](NatalChart& n, CompiledTables&) { n.gender = 2; }},
        {"body palace 12", 1, {0, 4}, [](NatalChart& n, CompiledTables&) { n.body_palace = 12; }},
        {"invalid anchors", 1, {0, 4}, [](NatalChart& n, CompiledTables&) { n.anchors.ziwei = 12; }},
        {"chart without fingerprint", 1, {0, 4},
         [](NatalChart& n, CompiledTables&) { n.tables_fingerprint = 0; }},
        {"tables of another registry", 1, {0, 4},
         [](NatalChart&, CompiledTables& t) { t.registry_fingerprint = kTestFingerprint + 1; }},
        {"tables never compiled", 1, {0, 4}, [](NatalChart&, CompiledTables& t) { t.tag = 0; }},
        {"flow table reading anchor.life", 1, {0, 4},
         [](NatalChart&, CompiledTables& t) {
             t.flow_rules[0] = shifted_rule(4, InputSource::AnchorLife, 0);
         }},
    };
    for (const Case& c : cases) {
        NatalChart natal = make_natal(2, 2, 0);
        CompiledTables tables = layer_tables();
        c.spoil(natal, tables);
        FlowLayer layer;
        layer.level = 0xEE;
        EXPECT_EQ(build_flow_layer(c.level, c.coordinate, natal, tables, &layer), kStatusInvalidArgument)
            << c.name;
        EXPECT_EQ(layer.level, 0xEE) << c.name;
    }
}

// Tables of a context skip validation; the evaluation itself still refuses
// what only the validation would otherwise catch.
TEST(FlowLayers, UncheckedBuildStillRefusesBadTables) {
    const NatalChart natal = make_natal(2, 2, 0);
    CompiledTables life_table = layer_tables();
    life_table.flow_rules[0] = shifted_rule(4, InputSource::AnchorLife, 0);
    CompiledTables flow_transform = layer_tables();
    flow_transform.sihua[0][2] = 6;
    for (const CompiledTables* tables : {&life_table, &flow_transform}) {
        FlowLayer layer;
        EXPECT_EQ(build_flow_layer_unchecked(1, Ganzhi{0, 4}, natal, *tables, &layer),
                  kStatusInvalidArgument);
    }
    const PlacementRule life_rule = shifted_rule(4, InputSource::AnchorLife, 0);
    std::uint8_t branch = 0;
    EXPECT_FALSE(evaluate_flow_rule(life_rule, Ganzhi{0, 4}, 0, &branch));
}

// Five valid layers, levels 0..4, for the natal record of make_natal.
std::vector<FlowLayer> five_layers(const NatalChart& natal, const CompiledTables& tables) {
    const std::array<Ganzhi, 5> coordinates = {{{5, 11}, {0, 4}, {3, 4}, {7, 1}, {4, 7}}};
    std::vector<FlowLayer> layers;
    for (std::uint8_t level = 0; level < 5; ++level) {
        layers.push_back(build(level, coordinates[level], natal, tables));
    }
    return layers;
}

TEST(AppendFlowLayer, LayersStackInLevelOrderUpToFive) {
    const CompiledTables tables = layer_tables();
    const NatalChart natal = make_natal(2, 2, 0);
    std::vector<FlowLayer> held;
    for (FlowLayer& layer : five_layers(natal, tables)) {
        ASSERT_EQ(append_flow_layer(natal, held, std::move(layer)), kStatusOk);
    }
    EXPECT_EQ(held.size(), 5U);

    FlowLayer sixth = build(4, Ganzhi{0, 4}, natal, tables);
    sixth.level = 5;
    EXPECT_EQ(append_flow_layer(natal, held, std::move(sixth)), kStatusInvalidArgument);
    EXPECT_EQ(held.size(), 5U);
}

TEST(AppendFlowLayer, Rejections) {
    const CompiledTables tables = layer_tables();
    const NatalChart valid_natal = make_natal(2, 2, 0);
    struct Case {
        const char* name;
        std::function<void(NatalChart&, std::vector<FlowLayer>&, FlowLayer&)> spoil;
    };
    using Layers = std::vector<FlowLayer>;
    const Case cases[] = {
        {"level skipped", [](NatalChart&, Layers&, FlowLayer& x) { x.level = 2; }},
        {"level repeated", [](NatalChart&, Layers&, FlowLayer& x) { x.level = 0; }},
        {"fingerprint of other tables",
         [](NatalChart&, Layers&, FlowLayer& x) { x.tables_fingerprint = kTestFingerprint + 1; }},
        {"coordinate branch off the life palace",
         [](NatalChart&, Layers&, FlowLayer& x) { x.life_palace = 5; }},
        {"stem 10", [](NatalChart&, Layers&, FlowLayer& x) { x.coordinate_stem = 10; }},
        {"transform beyond the stars", [](NatalChart&, Layers&, FlowLayer& x) { x.transforms[3] = 6; }},
        {"set of another size", [](NatalChart&, Layers&, FlowLayer& x) { x.palace_stars[8].resize(7); }},
        {"flow star in two palaces", [](NatalChart&, Layers&, FlowLayer& x) { x.palace_stars[9].set(4); }},
        {"corrupt held layer", [](NatalChart&, Layers& held, FlowLayer&) { held[0].coordinate_branch = 3; }},
        {"natal star in two palaces", [](NatalChart& n, Layers&, FlowLayer&) {
             n.palace_stars[0].set(1);
             n.palace_stars[1].set(1);
         }},
        {"natal sets of another size",
         [](NatalChart& n, Layers&, FlowLayer&) { n.palace_stars[4].resize(7); }},
        {"chart without fingerprint", [](NatalChart& n, Layers&, FlowLayer&) { n.tables_fingerprint = 0; }},
    };
    for (const Case& c : cases) {
        NatalChart natal = valid_natal;
        std::vector<FlowLayer> all = five_layers(valid_natal, tables);
        std::vector<FlowLayer> held;
        ASSERT_EQ(append_flow_layer(natal, held, std::move(all[0])), kStatusOk);
        FlowLayer next = std::move(all[1]);
        c.spoil(natal, held, next);
        EXPECT_EQ(append_flow_layer(natal, held, std::move(next)), kStatusInvalidArgument) << c.name;
        EXPECT_EQ(held.size(), 1U) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Truncation and layer queries

TEST(TruncateFlow, KeepsTheLevelsBelowTheFirstRemoved) {
    const CompiledTables tables = layer_tables();
    const NatalChart natal = make_natal(2, 2, 0);
    struct Case {
        std::size_t held;
        std::uint8_t first_removed;
        KaldraStatus status;
        std::size_t remaining;
    };
    const Case cases[] = {
        {5, 4, kStatusOk, 4}, {3, 4, kStatusOk, 3}, {3, 1, kStatusOk, 1}, {3, 0, kStatusOk, 0},
        {0, 0, kStatusOk, 0}, {3, 5, kStatusInvalidArgument, 3}, {3, 255, kStatusInvalidArgument, 3},
    };
    for (const Case& c : cases) {
        std::vector<FlowLayer> layers = five_layers(natal, tables);
        layers.resize(c.held);
        ZiweiChart chart(ZiweiContext{}, natal);
        chart.replace_flow_layers(std::move(layers));
        EXPECT_EQ(chart.truncate_flow(c.first_removed), c.status)
            << c.held << " layers, first removed " << int{c.first_removed};
        ASSERT_EQ(chart.flow_layers().size(), c.remaining);
        for (std::size_t level = 0; level < c.remaining; ++level) {
            EXPECT_EQ(chart.flow_layers()[level].level, level);
        }
    }
}

TEST(FlowStarPositions, NatalStarsHaveNoPositionInALayer) {
    const CompiledTables tables = make_tables(12, 3);
    const NatalChart natal = make_natal(2, 2, 0, 15);
    for (const FlowLayer& layer : five_layers(natal, tables)) {
        const std::vector<std::uint8_t> positions = positions_of(layer);
        ASSERT_EQ(positions.size(), 15U);
        for (StarId star = 0; star < 12; ++star) {
            EXPECT_EQ(positions[star], kNoBranch);
        }
        for (StarId star = 12; star < 15; ++star) {
            EXPECT_TRUE(layer.palace_stars[positions[star]].test(star));
        }
    }
}

TEST(FlowStarBranch, OneStarAsTheWholeTableHasIt) {
    const CompiledTables tables = make_tables(12, 3);
    const NatalChart natal = make_natal(2, 2, 0, 15);
    for (const FlowLayer& layer : five_layers(natal, tables)) {
        const std::vector<std::uint8_t> positions = positions_of(layer);
        for (StarId star = 0; star < 17; ++star) {
            std::uint8_t branch = 0;
            ASSERT_EQ(flow_star_branch(layer, star, &branch), kStatusOk);
            EXPECT_EQ(branch, star < positions.size() ? positions[star] : kNoBranch) << "star " << star;
        }
    }
}

TEST(FlowStarPositions, Rejections) {
    const CompiledTables tables = layer_tables();
    const NatalChart natal = make_natal(2, 2, 0);
    const std::function<void(FlowLayer&)> spoilers[] = {
        [](FlowLayer& l) { l.level = 5; },
        [](FlowLayer& l) { l.coordinate_stem = 10; },
        [](FlowLayer& l) { l.coordinate_branch = 12; },
        [](FlowLayer& l) { l.palace_stars[11].resize(5); },
        [](FlowLayer& l) { l.palace_stars[11].set(4); },
    };
    for (std::size_t index = 0; index < std::size(spoilers); ++index) {
        FlowLayer layer = build(1, Ganzhi{0, 4}, natal, tables);
        spoilers[index](layer);
        std::vector<std::uint8_t> positions = {42};
        EXPECT_EQ(flow_star_positions(layer, &positions), kStatusInvalidArgument) << "spoiler " << index;
        EXPECT_EQ(positions, std::vector<std::uint8_t>{42}) << "spoiler " << index;
        std::uint8_t branch = 42;
        EXPECT_EQ(flow_star_branch(layer, 0, &branch), kStatusInvalidArgument) << "spoiler " << index;
        EXPECT_EQ(branch, 42) << "spoiler " << index;
    }
}

}  // namespace
}  // namespace kaldra::ziwei
