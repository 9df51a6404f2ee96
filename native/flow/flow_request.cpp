#include "flow/flow_request.hpp"

#include <limits>
#include <stdexcept>

#include "common/status.hpp"
#include "flow/layers.hpp"

namespace kaldra::ziwei {

namespace {

void derive_lunar_target(const NatalChart& natal, const ChartFacts& target,
                         const LunarMonthKeys& keys, FlowTarget& result) {
    result.effective_birth_year = lunar_birth_year(natal);
    result.effective_target_year = target.lunar_year;
    result.target_month = target.lunar_month == 13 ? 12 : target.lunar_month;
    result.target_day = target.lunar_day;
    result.target_month_is_leap = target.lunar_is_leap;
    result.target_month_sequence = keys.sequence;
    if (keys.sequence >= 14) {
        result.target_month = 12;
        result.target_month_sequence = 13;
        result.target_month_is_leap = true;
    }
    if (!keys.building_branch) {
        const int sequence = result.target_month_sequence;
        result.target_month_building_branch = branch_mod((sequence - 1) % 12 + 14);
    } else if (*keys.building_branch < 0 || *keys.building_branch > 11) {
        throw std::invalid_argument("lunar_month_building_branch must be from 0 through 11");
    } else {
        result.target_month_building_branch = static_cast<std::uint8_t>(*keys.building_branch);
    }
}

void derive_solar_target(const NatalChart& natal, const ChartFacts& target, FlowTarget& result) {
    result.effective_birth_year = effective_solar_year(natal.facts);
    result.effective_target_year = effective_solar_year(target);
    result.target_month_building_branch = target.pillars[kSolarMonth].branch;
    result.target_month = static_cast<std::uint8_t>(branch_mod(result.target_month_building_branch - 2) + 1);
    result.target_month_sequence = result.target_month;
    result.target_month_is_leap = false;
    if (target.solar_day_from_previous_jie > 32) {
        throw std::runtime_error("Ziwei solar flow day exceeds 32 days");
    }
    result.target_day = static_cast<std::uint8_t>(target.solar_day_from_previous_jie);
}

std::uint8_t rat_hour_segment(std::uint8_t hour_branch, std::int32_t rat_hour_mode, std::int32_t local_hour) {
    if (hour_branch != 0) {
        return static_cast<std::uint8_t>(RatHourSegment::NotRatHour);
    }
    if (rat_hour_mode == 0) {
        return static_cast<std::uint8_t>(RatHourSegment::WholeRatHour);
    }
    return static_cast<std::uint8_t>(local_hour > 22 ? RatHourSegment::LateRatHour
                                                     : RatHourSegment::EarlyRatHour);
}

struct Periods {
    DecadePeriod decade;
    SmallLimit small_limit;
    YearPeriod year;
    MonthPeriod month;
    DayPeriod day;
    HourPeriod hour;

    Ganzhi coordinate(std::size_t level) const noexcept {
        switch (level) {
            case 0: return {decade.stem, decade.branch};
            case 1: return {year.stem, year.branch};
            case 2: return {month.stem, month.branch};
            case 3: return {day.stem, day.branch};
            default: return {hour.stem, hour.branch};
        }
    }
};

Periods compute_periods(const NatalChart& natal, const ChartFacts& target, const FlowOptions& options,
                        const LunarMonthKeys& keys, const FlowTarget& flow, std::int64_t years_after_birth) {
    Periods periods;
    const auto childhood = static_cast<std::uint8_t>(options.childhood_strategy);
    check_status(compute_decade_flow(natal, flow.effective_birth_year, flow.effective_target_year,
                                     childhood, &periods.decade),
                 "Ziwei decade flow");
    check_status(compute_small_limit(natal, small_limit_year_branch(natal, options.small_limit_year),
                                     static_cast<std::int32_t>(years_after_birth + 1), &periods.small_limit),
                 "Ziwei small limit");
    check_status(compute_yearly_flow(natal, flow.effective_target_year, &periods.year), "Ziwei yearly flow");
    const bool by_sequence = options.boundary == static_cast<std::int32_t>(FlowBoundary::Lunar) &&
                             !keys.building_branch;
    const auto month_offset = static_cast<std::uint8_t>(
        by_sequence ? flow.target_month_sequence - 1 : branch_mod(flow.target_month_building_branch - 2));
    check_status(compute_monthly_flow(natal, flow.effective_target_year, flow.target_month,
                                      flow.target_month_sequence, flow.target_month_is_leap, month_offset,
                                      natal.facts.effective_lunar_month,
                                      natal.facts.pillars[kSolarHour].branch, &periods.month),
                 "Ziwei monthly flow");
    check_status(compute_daily_flow(natal, periods.month, flow.target_day, target.pillars[kSolarDay].stem,
                                    &periods.day),
                 "Ziwei daily flow");
    check_status(compute_hourly_flow(natal, periods.day, target.pillars[kSolarHour],
                                     flow.target_rat_hour_segment, &periods.hour),
                 "Ziwei hourly flow");
    return periods;
}

}  // namespace

bool is_before_birth(const NatalChart& natal, const SplitJulianDate& instant_utc) noexcept {
    const SplitJulianDate& birth = natal.facts.instant_utc;
    return instant_utc.day < birth.day || (instant_utc.day == birth.day && instant_utc.fraction < birth.fraction);
}

std::int32_t effective_solar_year(const BirthFacts& facts) {
    const std::int32_t year = facts.virtual_time.year;
    const Ganzhi pillar = facts.pillars[kSolarYear];
    const Ganzhi same = year_ganzhi(year);
    if (pillar.stem == same.stem && pillar.branch == same.branch) {
        return year;
    }
    const Ganzhi previous{stem_mod(std::int64_t{year} + 5), branch_mod(std::int64_t{year} + 7)};
    if (pillar.stem == previous.stem && pillar.branch == previous.branch) {
        const std::int64_t previous_year = std::int64_t{year} - 1;
        if (previous_year < std::numeric_limits<std::int32_t>::min()) {
            throw std::invalid_argument("Ziwei solar year is out of range");
        }
        return static_cast<std::int32_t>(previous_year);
    }
    throw std::runtime_error("Ziwei solar year does not match its year pillar");
}

void check_flow_request(const ZiweiChart& chart, const FlowOptions& options,
                        const SplitJulianDate& instant_utc) {
    const auto unsigned_value = [](std::int32_t value) { return static_cast<std::uint32_t>(value); };
    if (unsigned_value(options.boundary) > 1 || unsigned_value(options.childhood_strategy) > 1 ||
        unsigned_value(options.deepest_level) > 4 || is_before_birth(chart.natal(), instant_utc)) {
        throw std::invalid_argument("invalid Ziwei flow request");
    }
}

FlowResult compute_flow(const ZiweiChart& chart, const ChartFacts& target, const FlowOptions& options,
                        const LunarMonthKeys& month_keys, std::vector<FlowLayer>* layers_out) {
    const NatalChart& natal = chart.natal();
    FlowResult result;
    FlowTarget& flow = result.target;
    if (options.boundary == static_cast<std::int32_t>(FlowBoundary::Lunar)) {
        derive_lunar_target(natal, target, month_keys, flow);
    } else {
        derive_solar_target(natal, target, flow);
    }
    flow.target_hour_index = target.pillars[kSolarHour].branch;
    flow.target_rat_hour_segment =
        rat_hour_segment(flow.target_hour_index, options.rat_hour_mode, target.virtual_time.hour);
    const std::int64_t years_after_birth =
        std::int64_t{flow.effective_target_year} - flow.effective_birth_year;
    if (years_after_birth < 0 || years_after_birth > 2147483646) {
        throw std::invalid_argument("flow target is before the Ziwei birth year");
    }
    const Periods periods = compute_periods(natal, target, options, month_keys, flow, years_after_birth);

    std::vector<FlowLayer> layers;
    layers.reserve(kFlowLevelCount);
    const CompiledTables& tables = chart.context().tables();
    for (std::size_t level = 0; level <= static_cast<std::size_t>(options.deepest_level); ++level) {
        FlowLayer layer;
        check_status(build_flow_layer_unchecked(static_cast<std::uint8_t>(level), periods.coordinate(level),
                                                natal, tables, &layer),
                     "Ziwei flow layer");
        check_status(append_flow_layer(natal, layers, std::move(layer)), "Ziwei flow layer");
    }
    *layers_out = std::move(layers);
    result.decade = periods.decade;
    result.small_limit = periods.small_limit;
    return result;
}

FlowResult apply_flow(ZiweiChart& chart, const ChartFacts& target, const FlowOptions& options,
                      const LunarMonthKeys& month_keys) {
    std::vector<FlowLayer> layers;
    const FlowResult result = compute_flow(chart, target, options, month_keys, &layers);
    chart.replace_flow_layers(std::move(layers));
    return result;
}

}  // namespace kaldra::ziwei
