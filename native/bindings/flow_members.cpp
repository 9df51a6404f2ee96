#include "bindings/facts_decoding.hpp"
#include "bindings/reading_encoding.hpp"
#include "bindings/registration.hpp"
#include "bindings/result_encoding.hpp"
#include "common/status.hpp"
#include "flow/flow_queries.hpp"
#include "flow/flow_request.hpp"

namespace py = pybind11;

namespace kaldra::ziwei::bindings {

namespace {

// A flow request decoded and checked: what set_flow and compute_flow share.
struct FlowRequest {
    ChartFacts target;
    FlowOptions options;
    LunarMonthKeys month_keys;
};

FlowRequest decode_flow_request(const ZiweiChart& chart, const py::dict& facts, const SplitJulianDate& instant_utc,
                                const CalendarDateTime& virtual_time, const FlowOptions& options) {
    check_flow_request(chart, options, instant_utc);
    FlowRequest request{decode_chart_facts(facts, instant_utc, virtual_time, chart.natal().gender, 2), options, {}};
    if (options.boundary == static_cast<std::int32_t>(FlowBoundary::Lunar)) {
        request.month_keys.sequence = py::cast<std::uint8_t>(facts["lunar_month_sequence"]);
        const py::object building_branch = optional_item(facts, "lunar_month_building_branch");
        if (!building_branch.is_none()) {
            request.month_keys.building_branch = py::cast<std::int32_t>(building_branch);
        }
    }
    return request;
}

py::dict set_flow(ZiweiChart& chart, const py::dict& facts, const SplitJulianDate& instant_utc,
                  const CalendarDateTime& virtual_time, std::int32_t boundary, std::int32_t rat_hour_mode,
                  std::int32_t childhood_strategy, std::int32_t deepest_level) {
    // set_flow counts small limits from the solar year, as its callers expect.
    const FlowRequest request = decode_flow_request(chart, facts, instant_utc, virtual_time,
                                                    {boundary, rat_hour_mode, childhood_strategy, deepest_level,
                                                     SmallLimitYear::Solar});
    return encode_flow_result(apply_flow(chart, request.target, request.options, request.month_keys));
}

py::tuple compute_flow_reading(const ZiweiChart& chart, const py::dict& facts, const SplitJulianDate& instant_utc,
                               const CalendarDateTime& virtual_time, std::int32_t boundary,
                               std::int32_t rat_hour_mode, std::int32_t childhood_strategy,
                               std::int32_t deepest_level, std::int32_t small_limit_year) {
    const FlowRequest request = decode_flow_request(chart, facts, instant_utc, virtual_time,
                                                    {boundary, rat_hour_mode, childhood_strategy, deepest_level,
                                                     small_limit_year_of(small_limit_year)});
    std::vector<FlowLayer> layers;
    const FlowResult result = compute_flow(chart, request.target, request.options, request.month_keys, &layers);
    return encode_flow_outcome(result, layers);
}

const FlowLayer& present_layer(const ZiweiChart& chart, std::int32_t level) {
    const auto& layers = chart.flow_layers();
    if (level < 0 || static_cast<std::size_t>(level) >= layers.size()) {
        throw py::index_error("flow layer is not present");
    }
    return layers[static_cast<std::size_t>(level)];
}

void truncate_flow(ZiweiChart& chart, std::int32_t first_removed_level) {
    if (static_cast<std::uint32_t>(first_removed_level) >= kFlowLevelCount) {
        throw py::value_error("first_removed_level must be a ZiweiFlowLevel");
    }
    check_status(chart.truncate_flow(static_cast<std::uint8_t>(first_removed_level)), "ZiweiChart.truncate_flow");
}

int flow_star_position(const ZiweiChart& chart, std::int32_t level, StarId star) {
    std::uint8_t branch = kNoBranch;
    check_status(flow_star_branch(present_layer(chart, level), star, &branch), "ZiweiChart.flow_star_position");
    return branch == kNoBranch ? -1 : branch;
}

py::list flow_palace_stars(const ZiweiChart& chart, std::int32_t level, std::uint8_t branch) {
    const FlowLayer& layer = present_layer(chart, level);
    if (branch > 11) {
        throw py::value_error("branch must be from 0 through 11");
    }
    return encode_star_set(layer.palace_stars[branch]);
}

}  // namespace

void register_flow_members(py::class_<ZiweiChart>& chart) {
    chart
        .def("set_flow", &set_flow, py::arg("facts"), py::arg("instant_utc"), py::arg("virtual_time"),
             py::arg("boundary") = 1, py::arg("rat_hour_mode") = 0, py::arg("childhood_strategy") = 0,
             py::arg("deepest_level") = 4)
        .def("compute_flow", &compute_flow_reading, py::arg("facts"), py::arg("instant_utc"),
             py::arg("virtual_time"), py::arg("boundary") = 1, py::arg("rat_hour_mode") = 0,
             py::arg("childhood_strategy") = 0, py::arg("deepest_level") = 4, py::arg("small_limit_year") = 1)
        .def("truncate_flow", &truncate_flow)
        .def_property_readonly("flow_layer_count", [](const ZiweiChart& self) { return self.flow_layers().size(); })
        .def("flow_star_position", &flow_star_position)
        .def("flow_layer_summary",
             [](const ZiweiChart& self, std::int32_t level) { return encode_layer_summary(present_layer(self, level)); })
        .def("flow_palace_stars", &flow_palace_stars)
        .def("flow_layer_reading",
             [](const ZiweiChart& self, std::int32_t level) { return encode_layer_reading(present_layer(self, level)); });
}

}  // namespace kaldra::ziwei::bindings
