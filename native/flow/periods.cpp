#include "flow/periods.hpp"

#include <new>

namespace kaldra::ziwei {

namespace {

bool natal_is_valid(const NatalChart& natal) noexcept {
    if (!is_valid_anchors(natal.anchors) || natal.body_palace > 11 || natal.gender > 1) {
        return false;
    }
    for (const std::uint8_t stem : natal.palace_stems) {
        if (stem > 9) {
            return false;
        }
    }
    return true;
}

std::uint8_t step_branch(std::uint8_t base, std::int64_t step) noexcept {
    return branch_mod(step % 12 + base + 12);
}

// Decade k (1 for the first) stands k - 1 palaces from the life palace.
std::uint8_t decade_branch(const NatalChart& natal, std::int32_t birth_year, std::int64_t decade) noexcept {
    return step_branch(natal.anchors.life(),
                       decades_move_forward(natal, birth_year) ? decade - 1 : 1 - decade);
}

// The first decade starts at the age of the bureau number.
std::int64_t decade_start_age(const NatalChart& natal, std::int64_t decade) noexcept {
    return 10 * decade + natal.anchors.bureau - 8;
}

// The small limit of virtual age 1 stands by the triad of the year branch:
// xu for shen-zi-chen, wei for si-you-chou, chen for yin-wu-xu, chou for
// hai-mao-wei; it then runs forward for gender code 0, backward for code 1.
std::int64_t small_limit_start(std::uint8_t year_branch) noexcept {
    static constexpr std::array<std::int64_t, 4> kStartBranch = {10, 7, 4, 1};
    return kStartBranch[year_branch % 4];
}

std::int64_t small_limit_step(const NatalChart& natal) noexcept {
    return natal.gender == 0 ? 1 : -1;
}

}  // namespace

SmallLimitYear small_limit_year_of(std::int32_t code) {
    if (code != 0 && code != 1) {
        throw std::invalid_argument("small_limit_year must be 0 (solar) or 1 (lunar)");
    }
    return static_cast<SmallLimitYear>(code);
}

// Yang years run forward for gender code 0, yin years for gender code 1.
bool decades_move_forward(const NatalChart& natal, std::int32_t birth_year) noexcept {
    return floor_mod(birth_year, 2) == natal.gender;
}

KaldraStatus decade_ages(const NatalChart& natal, std::int32_t birth_year,
                         std::array<AgeRange, 12>* ages) noexcept {
    if (ages == nullptr || !natal_is_valid(natal)) {
        return kStatusInvalidArgument;
    }
    for (std::int64_t decade = 1; decade <= 12; ++decade) {
        const std::int64_t start_age = decade_start_age(natal, decade);
        (*ages)[decade_branch(natal, birth_year, decade)] =
            AgeRange{static_cast<std::int32_t>(start_age), static_cast<std::int32_t>(start_age + 9)};
    }
    return kStatusOk;
}

KaldraStatus small_limit_ages(const NatalChart& natal, std::uint8_t year_branch, std::uint8_t branch,
                              std::int32_t oldest_age, std::vector<std::int32_t>* ages) noexcept {
    if (ages == nullptr || !natal_is_valid(natal) || year_branch > 11 || branch > 11) {
        return kStatusInvalidArgument;
    }
    try {
        const std::int64_t first_age =
            floor_mod((branch - small_limit_start(year_branch)) * small_limit_step(natal), 12) + 1;
        std::vector<std::int32_t> result;
        for (std::int64_t age = first_age; age <= oldest_age; age += 12) {
            result.push_back(static_cast<std::int32_t>(age));
        }
        *ages = std::move(result);
        return kStatusOk;
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
}

KaldraStatus compute_childhood_period(const NatalChart& natal, std::int32_t birth_year,
                                      std::int32_t target_year, std::uint8_t strategy,
                                      DecadePeriod* period) noexcept {
    const std::int64_t elapsed = std::int64_t{target_year} - birth_year;
    if (period == nullptr || strategy > 1 || !natal_is_valid(natal) || elapsed < 0 ||
        elapsed + 1 >= natal.anchors.bureau + 2) {
        return kStatusInvalidArgument;
    }
    static constexpr std::array<std::int64_t, 6> kTraditionalPalace = {0, 4, 5, 2, 10, 8};
    std::int64_t step = 0;
    if (strategy == static_cast<std::uint8_t>(ChildhoodStrategy::YearByYear)) {
        step = decades_move_forward(natal, birth_year) ? elapsed : -elapsed;
    } else {
        step = -kTraditionalPalace[static_cast<std::size_t>(elapsed)];
    }
    const std::uint8_t branch = step_branch(natal.anchors.life(), step);
    DecadePeriod result;
    result.stem = natal.palace_stems[branch];
    result.branch = branch;
    result.index = 0;
    result.start_age = result.end_age = static_cast<std::int32_t>(elapsed + 1);
    result.start_year = result.end_year = target_year;
    result.is_childhood = true;
    *period = result;
    return kStatusOk;
}

KaldraStatus compute_decade_flow(const NatalChart& natal, std::int32_t birth_year,
                                 std::int32_t target_year, std::uint8_t strategy,
                                 DecadePeriod* period) noexcept {
    if (period == nullptr || strategy > 1 || target_year < birth_year || !natal_is_valid(natal)) {
        return kStatusInvalidArgument;
    }
    const std::int64_t bureau_number = natal.anchors.bureau + 2;
    const std::int64_t first_year = std::int64_t{birth_year} + bureau_number - 1;
    if (target_year < first_year) {
        return compute_childhood_period(natal, birth_year, target_year, strategy, period);
    }
    const std::int64_t since_first = target_year - first_year;
    if (since_first > 655349) {
        return kStatusInvalidArgument;
    }
    const std::int64_t decade = since_first / 10 + 1;
    const std::int64_t start_age = decade_start_age(natal, decade);
    const std::int64_t start_year = std::int64_t{birth_year} + start_age - 1;
    if (start_year > 2147483638) {
        return kStatusInvalidArgument;
    }
    DecadePeriod result;
    result.branch = decade_branch(natal, birth_year, decade);
    result.stem = natal.palace_stems[result.branch];
    result.index = static_cast<std::uint16_t>(decade);
    result.start_age = static_cast<std::int32_t>(start_age);
    result.end_age = static_cast<std::int32_t>(start_age + 9);
    result.start_year = static_cast<std::int32_t>(start_year);
    result.end_year = static_cast<std::int32_t>(start_year + 9);
    result.is_childhood = false;
    *period = result;
    return kStatusOk;
}

KaldraStatus compute_small_limit(const NatalChart& natal, std::uint8_t year_branch,
                                 std::int32_t virtual_age, SmallLimit* limit) noexcept {
    if (limit == nullptr || !natal_is_valid(natal) || year_branch > 11 || virtual_age < 1) {
        return kStatusInvalidArgument;
    }
    const std::int64_t steps = std::int64_t{virtual_age} - 1;
    const std::uint8_t branch = branch_mod(small_limit_start(year_branch) + small_limit_step(natal) * steps);
    *limit = SmallLimit{natal.palace_stems[branch], branch, virtual_age};
    return kStatusOk;
}

KaldraStatus compute_yearly_flow(const NatalChart& natal, std::int32_t year, YearPeriod* period) noexcept {
    if (period == nullptr || !natal_is_valid(natal)) {
        return kStatusInvalidArgument;
    }
    const Ganzhi pillar = year_ganzhi(year);
    *period = YearPeriod{1, pillar.stem, pillar.branch, year};
    return kStatusOk;
}

KaldraStatus compute_monthly_flow(const NatalChart& natal, std::int32_t year, std::uint8_t month,
                                  std::uint8_t sequence, bool is_leap, std::uint8_t month_offset,
                                  std::uint8_t natal_month, std::uint8_t natal_hour_branch,
                                  MonthPeriod* period) noexcept {
    if (period == nullptr || !natal_is_valid(natal) || month < 1 || month > 12 || sequence < 1 ||
        sequence > 13 || natal_month < 1 || natal_month > 12 || natal_hour_branch > 11 ||
        month_offset > 12) {
        return kStatusInvalidArgument;
    }
    const Ganzhi year_pillar = year_ganzhi(year);
    // The year's branch holds month 1; count back to the natal month, then
    // forward to the natal hour.
    const std::uint8_t first_month_branch =
        branch_mod(natal_hour_branch - natal_month + year_pillar.branch + 13);
    MonthPeriod result;
    result.branch = branch_mod(first_month_branch + sequence - 1);
    result.stem = stem_mod(first_month_stem(year_pillar.stem) + month_offset);
    result.year = year;
    result.month = month;
    result.sequence = sequence;
    result.is_leap = is_leap;
    *period = result;
    return kStatusOk;
}

KaldraStatus compute_daily_flow(const NatalChart& natal, const MonthPeriod& month, std::uint8_t day,
                                std::uint8_t day_stem, DayPeriod* period) noexcept {
    if (period == nullptr || !natal_is_valid(natal) || month.level != 2 || day_stem > 9 || day < 1 ||
        day > 32 || month.stem > 9 || month.branch > 11) {
        return kStatusInvalidArgument;
    }
    *period = DayPeriod{3, day_stem, branch_mod(month.branch + day - 1), day};
    return kStatusOk;
}

KaldraStatus compute_hourly_flow(const NatalChart& natal, const DayPeriod& day, Ganzhi hour_pillar,
                                 std::uint8_t segment, HourPeriod* period) noexcept {
    if (period == nullptr || !natal_is_valid(natal) || !is_valid_ganzhi(hour_pillar)) {
        return kStatusInvalidArgument;
    }
    const bool rat_hour = hour_pillar.branch == 0;
    if (day.level != 3 || segment > 3 || (segment == 0) == rat_hour || day.stem > 9 || day.branch > 11) {
        return kStatusInvalidArgument;
    }
    *period = HourPeriod{4, hour_pillar.stem, branch_mod(day.branch + hour_pillar.branch),
                         hour_pillar.branch, segment};
    return kStatusOk;
}

}  // namespace kaldra::ziwei
