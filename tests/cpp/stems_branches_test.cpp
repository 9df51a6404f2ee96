#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

#include "common/stems_branches.hpp"

namespace kaldra::ziwei {
namespace {

TEST(StemsBranches, ValidPairsShareParity) {
    EXPECT_TRUE(is_valid_ganzhi(0, 0));
    EXPECT_TRUE(is_valid_ganzhi(1, 1));
    EXPECT_TRUE(is_valid_ganzhi(9, 11));
    EXPECT_FALSE(is_valid_ganzhi(0, 1));
    EXPECT_FALSE(is_valid_ganzhi(1, 0));
    EXPECT_FALSE(is_valid_ganzhi(10, 0));
    EXPECT_FALSE(is_valid_ganzhi(0, 12));
}

TEST(StemsBranches, ExactlySixtyValidPairs) {
    int valid = 0;
    for (std::uint8_t stem = 0; stem < 16; ++stem) {
        for (std::uint8_t branch = 0; branch < 16; ++branch) {
            valid += is_valid_ganzhi(stem, branch) ? 1 : 0;
        }
    }
    EXPECT_EQ(valid, 60);
}

TEST(StemsBranches, SexagenaryIndexExamples) {
    EXPECT_EQ(sexagenary_index(0, 0), 0);
    EXPECT_EQ(sexagenary_index(1, 1), 1);
    EXPECT_EQ(sexagenary_index(0, 10), 10);
    EXPECT_EQ(sexagenary_index(4, 6), 54);
    EXPECT_EQ(sexagenary_index(9, 11), 59);
}

TEST(StemsBranches, SexagenaryIndexInvertsOverTheCycle) {
    for (int n = 0; n < 60; ++n) {
        const auto stem = static_cast<std::uint8_t>(n % 10);
        const auto branch = static_cast<std::uint8_t>(n % 12);
        ASSERT_TRUE(is_valid_ganzhi(stem, branch)) << n;
        EXPECT_EQ(sexagenary_index(stem, branch), n);
    }
}

TEST(StemsBranches, YearPillar) {
    struct Case {
        std::int32_t year;
        std::uint8_t stem;
        std::uint8_t branch;
    };
    const Case cases[] = {
        {4, 0, 0}, {1984, 0, 0}, {2024, 0, 4}, {3, 9, 11}, {0, 6, 8}, {-1, 5, 7},
    };
    for (const Case& c : cases) {
        const Ganzhi pillar = year_ganzhi(c.year);
        EXPECT_EQ(pillar.stem, c.stem) << c.year;
        EXPECT_EQ(pillar.branch, c.branch) << c.year;
    }
}

TEST(StemsBranches, FiveTigersTable) {
    // Palace stem by branch 0..11, for year stems s and s + 5.
    const std::array<std::array<std::uint8_t, 12>, 5> expected = {{
        {2, 3, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1},
        {4, 5, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3},
        {6, 7, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5},
        {8, 9, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7},
        {0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
    }};
    for (std::uint8_t year_stem = 0; year_stem < 10; ++year_stem) {
        std::array<std::uint8_t, 12> stems{};
        ASSERT_EQ(wu_hu_dun_palace_stems(year_stem, &stems), kStatusOk);
        EXPECT_EQ(stems, expected[year_stem % 5]) << "year stem " << int{year_stem};
        for (std::uint8_t branch = 0; branch < 12; ++branch) {
            EXPECT_TRUE(is_valid_ganzhi(stems[branch], branch));
        }
    }
}

TEST(StemsBranches, FiveTigersMonthStemByBuildingBranch) {
    // Jia and ji years open with bing-yin, so zi (month 11) is bing-zi and
    // chou (month 12) ding-chou; wu and gui years open with jia-yin.
    struct Case {
        std::uint8_t year_stem;
        std::uint8_t month_branch;
        std::uint8_t stem;
    };
    const Case cases[] = {{0, 2, 2}, {0, 3, 3}, {0, 0, 2}, {0, 1, 3}, {5, 2, 2},
                          {1, 2, 4}, {3, 2, 8}, {4, 2, 0}, {9, 11, 9}, {9, 1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(month_stem_of_branch(c.year_stem, c.month_branch), c.stem)
            << "year stem " << int{c.year_stem} << ", branch " << int{c.month_branch};
    }
    // The palace stems are the month stems of the same branches.
    for (std::uint8_t year_stem = 0; year_stem < 10; ++year_stem) {
        std::array<std::uint8_t, 12> stems{};
        ASSERT_EQ(wu_hu_dun_palace_stems(year_stem, &stems), kStatusOk);
        for (std::uint8_t branch = 0; branch < 12; ++branch) {
            EXPECT_EQ(month_stem_of_branch(year_stem, branch), stems[branch]);
        }
    }
}

TEST(StemsBranches, FiveTigersRejectsBadArguments) {
    std::array<std::uint8_t, 12> stems;
    stems.fill(0xEE);
    EXPECT_EQ(wu_hu_dun_palace_stems(10, &stems), kStatusInvalidArgument);
    for (const std::uint8_t stem : stems) {
        EXPECT_EQ(stem, 0xEE);
    }
    EXPECT_EQ(wu_hu_dun_palace_stems(0, nullptr), kStatusInvalidArgument);
}

TEST(StemsBranches, VoidBranchExamples) {
    EXPECT_EQ(zheng_kong_branch(0, 0), 10);
    EXPECT_EQ(fu_kong_branch(0, 0), 11);
    EXPECT_EQ(zheng_kong_branch(1, 1), 11);
    EXPECT_EQ(fu_kong_branch(1, 1), 10);
    EXPECT_EQ(zheng_kong_branch(0, 10), 8);
    EXPECT_EQ(fu_kong_branch(0, 10), 9);
    EXPECT_EQ(zheng_kong_branch(9, 11), 1);
    EXPECT_EQ(fu_kong_branch(9, 11), 0);
}

// Each decade starts at a jia pair and covers ten consecutive branches; the
// two branches it skips are its voids.
TEST(StemsBranches, VoidBranchesOfEveryPairFollowItsDecade) {
    for (int n = 0; n < 60; ++n) {
        const auto stem = static_cast<std::uint8_t>(n % 10);
        const auto branch = static_cast<std::uint8_t>(n % 12);
        const int decade_start_branch = (n - n % 10) % 12;
        const int even_void = (decade_start_branch + 10) % 12;
        const int odd_void = (decade_start_branch + 11) % 12;
        const bool yang_stem = stem % 2 == 0;
        EXPECT_EQ(zheng_kong_branch(stem, branch), yang_stem ? even_void : odd_void) << n;
        EXPECT_EQ(fu_kong_branch(stem, branch), yang_stem ? odd_void : even_void) << n;
    }
}

TEST(StemsBranches, StemKeys) {
    EXPECT_EQ(stem_keys()[0], "jia");
    EXPECT_EQ(stem_keys()[9], "gui");
    EXPECT_TRUE(is_stem_key("geng"));
    EXPECT_FALSE(is_stem_key("Geng"));
    EXPECT_FALSE(is_stem_key("jia "));
    EXPECT_FALSE(is_stem_key(""));
}


TEST(StemsBranches, SolarPillarsOfAMoment) {
    struct Case {
        const char* moment;
        std::int64_t month_serial;
        std::int64_t chart_day;
        std::int64_t clock_day;
        std::int64_t clock_hour;
        Ganzhi year, month, day, hour;
    };
    const Case cases[] = {
        // 1984-03-15 10:30, after jingzhe (03-05): jia-zi year, ding-mao month, wu-shen day
        // (JDN 2445775 + 49 is 4 mod 10, 8 mod 12), and the si hour of a wu day is ding-si.
        {"1984-03-15 10:30", 12 * 1984 + 1, 2445775, 2445775, 10, {0, 0}, {3, 3}, {4, 8}, {3, 5}},
        // 1984-02-01, before lichun: still the gui-hai year's chou month, yi-chou (gui years
        // open with jia-yin, so the twelfth month is yi); a yi-chou day, whose wu hour is ren-wu.
        {"1984-02-01 12:00", 12 * 1984 - 1, 2445732, 2445732, 12, {9, 11}, {1, 1}, {1, 1}, {8, 6}},
        // 2000-01-01, before xiaohan: the bing-zi month of the ji-mao year. It is a wu-wu day;
        // at 23:30 the day turning at 23:00 reads ji-wei, and the rat hour opens the ji day: jia-zi.
        {"2000-01-01 23:30, day turns at 23", 12 * 1999 + 10, 2451546, 2451545, 23, {5, 3}, {2, 0}, {5, 7}, {0, 0}},
        // The same with the day turning at midnight: the wu-wu day, the same jia-zi hour.
        {"2000-01-01 23:30, day turns at 0", 12 * 1999 + 10, 2451545, 2451545, 23, {5, 3}, {2, 0}, {4, 6}, {0, 0}},
        // Before year 0's tiger month: the year -1 is ji-wei (year 4 is jia-zi, 5 years on), its
        // chou month ding-chou; the zi hour of a wu day is ren-zi.
        {"year -1", -1, 2451545, 2451545, 0, {5, 7}, {3, 1}, {4, 6}, {8, 0}},
    };
    for (const Case& c : cases) {
        const SolarPillars pillars = solar_pillars(c.month_serial, c.chart_day, c.clock_day, c.clock_hour);
        for (const auto& [got, want] : {std::pair{pillars.year, c.year}, std::pair{pillars.month, c.month},
                                        std::pair{pillars.day, c.day}, std::pair{pillars.hour, c.hour}}) {
            EXPECT_EQ(got.stem, want.stem) << c.moment;
            EXPECT_EQ(got.branch, want.branch) << c.moment;
        }
    }
    EXPECT_EQ(pillar_code(Ganzhi{3, 5}), 3 * 16 + 5);
}

}  // namespace
}  // namespace kaldra::ziwei
