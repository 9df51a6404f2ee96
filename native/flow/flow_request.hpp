#pragma once
// The flow request: target values in the chart's own terms, the six periods,
// and the layers stacked on the chart.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/chart.hpp"
#include "flow/periods.hpp"

namespace kaldra::ziwei {

enum class FlowBoundary : std::uint8_t { Solar = 0, Lunar = 1 };
enum class RatHourSegment : std::uint8_t { NotRatHour = 0, WholeRatHour = 1, EarlyRatHour = 2, LateRatHour = 3 };

struct FlowOptions {
    std::int32_t boundary = 1;
    std::int32_t rat_hour_mode = 0;
    std::int32_t childhood_strategy = 0;
    std::int32_t deepest_level = 4;
    SmallLimitYear small_limit_year = SmallLimitYear::Solar;
};

// The month keys a lunar target carries besides the decoded facts.
struct LunarMonthKeys {
    std::uint8_t sequence = 0;
    std::optional<std::int32_t> building_branch;
};

struct FlowTarget {
    std::int32_t effective_birth_year = 0;
    std::int32_t effective_target_year = 0;
    std::uint8_t target_month = 0;
    std::uint8_t target_month_sequence = 0;
    std::uint8_t target_month_building_branch = 0;
    std::uint8_t target_day = 0;
    std::uint8_t target_hour_index = 0;
    std::uint8_t target_rat_hour_segment = 0;
    bool target_month_is_leap = false;
};

struct FlowResult {
    FlowTarget target;
    DecadePeriod decade;
    SmallLimit small_limit;
};

// Whether an instant comes before the birth instant; a flow refuses it.
bool is_before_birth(const NatalChart& natal, const SplitJulianDate& instant_utc) noexcept;

// Throws std::invalid_argument "invalid Ziwei flow request" for a bad option
// or a target instant before the birth instant.
void check_flow_request(const ZiweiChart& chart, const FlowOptions& options,
                        const SplitJulianDate& instant_utc);

// Runs every period and builds the layers down to options.deepest_level into
// `layers`, leaving the chart untouched, so that many threads may compute
// flows of one chart at once. Throws as apply_flow does.
FlowResult compute_flow(const ZiweiChart& chart, const ChartFacts& target, const FlowOptions& options,
                        const LunarMonthKeys& month_keys, std::vector<FlowLayer>* layers);

// Runs every period and replaces the chart's layers only when all succeeded;
// throws (std::invalid_argument, std::runtime_error) with the chart unchanged.
// `month_keys` is read only with the lunar boundary.
FlowResult apply_flow(ZiweiChart& chart, const ChartFacts& target, const FlowOptions& options,
                      const LunarMonthKeys& month_keys);

// The solar year of a facts record: its civil year, or the one before when
// the year pillar has not turned yet.
std::int32_t effective_solar_year(const BirthFacts& facts);

}  // namespace kaldra::ziwei
