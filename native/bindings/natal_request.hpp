#pragma once
// One natal chart from a facts dictionary: the request path that create_chart
// and the column reader of many births share.
#include <pybind11/pybind11.h>

#include "engine/chart.hpp"

namespace kaldra::ziwei::bindings {

// The per-call mode arguments of a chart request, as Python passes them.
struct ChartModes {
    std::int32_t rat_hour_mode = 0;
    std::int32_t leap_month_strategy = 2;
    std::int32_t chart_mode = 0;
    std::int32_t wu_hu_dun_boundary = 1;
    std::int32_t sihua_boundary = 1;
    std::int32_t body_master_boundary = 1;
};

// Decodes the facts, then computes the anchors and places the natal stars with
// the interpreter lock released. Raises as decode_chart_facts does, and
// RuntimeError when the engine refuses the birth.
NatalChart natal_from_request(const ZiweiContext& context, const pybind11::dict& facts,
                              const SplitJulianDate& instant_utc, const CalendarDateTime& virtual_time,
                              std::int32_t gender, const ChartModes& modes);

// Computes the anchors and places the natal stars of a decoded request; touches no
// Python object, so callers may hold the interpreter lock released. Raises
// StatusError when the engine refuses the birth.
NatalChart natal_of_facts(const ZiweiContext& context, const ChartFacts& request);

}  // namespace kaldra::ziwei::bindings
