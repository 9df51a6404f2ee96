#pragma once
#include <pybind11/pybind11.h>

#include "engine/chart_facts.hpp"

namespace kaldra::ziwei::bindings {

// Facts dictionary plus the two time values -> ChartFacts with zero mode
// fields. Raises KeyError, ValueError or RuntimeError for bad input.
ChartFacts decode_chart_facts(const pybind11::dict& facts, const SplitJulianDate& instant_utc,
                              const CalendarDateTime& virtual_time, std::uint8_t gender,
                              std::uint8_t leap_month_strategy);

// Four pillar codes (stem * 16 + branch) into pillars[first..first + 3]; false
// when one is not a valid Ganzhi.
bool decode_pillar_codes(const std::uint8_t* codes, PillarBlock& pillars, std::size_t first) noexcept;

// The effective lunar month of the record's lunar date by the leap-month strategy.
// Raises StatusError when the date is not one.
void resolve_effective_month(ChartFacts& record, std::uint8_t leap_month_strategy);

// The lunar pillars from the effective lunar year and month and the solar day and hour.
void derive_lunar_pillars(ChartFacts& record);

// Raises RuntimeError unless every lunar pillar is a valid Ganzhi.
void check_lunar_pillars(const ChartFacts& record);

// An int argument as the engine's byte; values outside 0..255 become 255,
// which every byte parameter refuses like any other invalid value.
std::uint8_t to_option_byte(std::int32_t value) noexcept;

// The value of an optional key (absent and None both give None).
pybind11::object optional_item(const pybind11::dict& facts, const char* key);

}  // namespace kaldra::ziwei::bindings
