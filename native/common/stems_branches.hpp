#pragma once
// Heavenly stems (0..9, jia first), earthly branches (0..11, zi first) and the
// few fixed rules of the calendar that the chart engine computes in code.
#include <array>
#include <cstdint>
#include <string_view>

#include "common/status.hpp"

namespace kaldra::ziwei {

inline constexpr std::uint8_t kStemCount = 10;
inline constexpr std::uint8_t kBranchCount = 12;

struct Ganzhi {
    std::uint8_t stem = 0;
    std::uint8_t branch = 0;
};

// Non-negative remainder, whatever the sign of value.
constexpr std::int64_t floor_mod(std::int64_t value, std::int64_t modulus) {
    const std::int64_t remainder = value % modulus;
    return remainder < 0 ? remainder + modulus : remainder;
}

// Quotient rounded down, whatever the sign of value.
constexpr std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    return (value - floor_mod(value, divisor)) / divisor;
}

constexpr std::uint8_t branch_mod(std::int64_t value) {
    return static_cast<std::uint8_t>(floor_mod(value, kBranchCount));
}

constexpr std::uint8_t stem_mod(std::int64_t value) {
    return static_cast<std::uint8_t>(floor_mod(value, kStemCount));
}

constexpr std::uint8_t opposite_branch(std::uint8_t branch) {
    return branch_mod(branch + 6);
}

constexpr bool is_valid_ganzhi(std::uint8_t stem, std::uint8_t branch) {
    return stem < kStemCount && branch < kBranchCount && (stem & 1U) == (branch & 1U);
}

constexpr bool is_valid_ganzhi(Ganzhi pillar) {
    return is_valid_ganzhi(pillar.stem, pillar.branch);
}

// 0 is jia-zi, 59 gui-hai; defined for valid pairs only.
constexpr std::uint8_t sexagenary_index(std::uint8_t stem, std::uint8_t branch) {
    return static_cast<std::uint8_t>(floor_mod(6 * stem - 5 * branch, 60));
}

// Pillar of a year number: 4 and 1984 are jia-zi.
constexpr Ganzhi year_ganzhi(std::int32_t year) {
    return Ganzhi{stem_mod(std::int64_t{year} + 6), branch_mod(std::int64_t{year} + 8)};
}

// Five tigers: the stem of the yin (branch 2) palace, which is also the stem
// of the year's first month.
constexpr std::uint8_t first_month_stem(std::uint8_t year_stem) {
    return stem_mod(2 * year_stem + 2);
}

// Stem of lunar month 1..12 of a year.
constexpr std::uint8_t month_stem(std::uint8_t year_stem, std::int64_t month) {
    return stem_mod(first_month_stem(year_stem) + month - 1);
}

// Stem of the month whose building branch is `month_branch`: the tiger
// (branch 2) month is the first.
constexpr std::uint8_t month_stem_of_branch(std::uint8_t year_stem, std::uint8_t month_branch) {
    return month_stem(year_stem, branch_mod(month_branch - 2) + 1);
}

// Pillar of a sexagenary count: 0 is jia-zi, and the count runs on past 59.
constexpr Ganzhi sexagenary_ganzhi(std::int64_t count) {
    return Ganzhi{stem_mod(count), branch_mod(count)};
}

// A pillar as the facts dictionaries code it: stem * 16 + branch.
constexpr std::uint8_t pillar_code(Ganzhi pillar) {
    return static_cast<std::uint8_t>(pillar.stem * 16 + pillar.branch);
}

struct SolarPillars {
    Ganzhi year;
    Ganzhi month;
    Ganzhi day;
    Ganzhi hour;
};

// The four pillars of a moment by the solar terms, from where the calendar put it:
//   month_serial  its jie month, counted from the tiger month of year 0 (12 * Y is
//                 the tiger month of year Y: the year turns with it at lichun);
//   chart_day     the Julian day number the day pillar reads (for a late rat hour the
//                 next day when the day turns at 23:00);
//   clock_day     the Julian day number of its local clock's date, and clock_hour its hour.
constexpr SolarPillars solar_pillars(std::int64_t month_serial, std::int64_t chart_day, std::int64_t clock_day,
                                     std::int64_t clock_hour) {
    const Ganzhi year = sexagenary_ganzhi(floor_div(month_serial, 12) - 4);  // 4 and 1984 are jia-zi years
    const std::uint8_t month_branch = branch_mod(month_serial + 2);       // the tiger month is yin
    const std::uint8_t hour_branch = branch_mod((clock_hour + 1) / 2);
    // The rat hour from 23:00 opens the next day whatever the day turn, so the hour
    // pillars run on unbroken; five rats: the stem follows the stem of the day it opens.
    const std::uint8_t opened_day_stem = stem_mod(clock_day + (clock_hour == 23 ? 1 : 0) + 49);
    return SolarPillars{year, Ganzhi{month_stem_of_branch(year.stem, month_branch), month_branch},
                        sexagenary_ganzhi(chart_day + 49),  // JD 2451545 (2000-01-01) is a wu-wu day
                        Ganzhi{stem_mod(2 * opened_day_stem + hour_branch), hour_branch}};
}

// Five tigers: the stem of every palace from the year stem, by branch.
KaldraStatus wu_hu_dun_palace_stems(std::uint8_t year_stem,
                                    std::array<std::uint8_t, kBranchCount>* stems) noexcept;

// The two void branches of the decade (xun) holding a valid pair: the one
// sharing the stem's parity, and the other.
constexpr std::uint8_t zheng_kong_branch(std::uint8_t stem, std::uint8_t branch) {
    const int decade = sexagenary_index(stem, branch) / 10;
    const int even_void = static_cast<int>(floor_mod(10 - 2 * decade, 12));
    return static_cast<std::uint8_t>(even_void | (stem & 1));
}

constexpr std::uint8_t fu_kong_branch(std::uint8_t stem, std::uint8_t branch) {
    return static_cast<std::uint8_t>(zheng_kong_branch(stem, branch) ^ 1U);
}

// "jia" .. "gui"; stem keys name stems in rule files and selections.
const std::array<std::string_view, kStemCount>& stem_keys() noexcept;
bool is_stem_key(std::string_view key) noexcept;

}  // namespace kaldra::ziwei
