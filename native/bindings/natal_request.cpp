#include "bindings/natal_request.hpp"

#include "bindings/facts_decoding.hpp"
#include "common/status.hpp"

namespace py = pybind11;

namespace kaldra::ziwei::bindings {

NatalChart natal_from_request(const ZiweiContext& context, const py::dict& facts,
                              const SplitJulianDate& instant_utc, const CalendarDateTime& virtual_time,
                              std::int32_t gender, const ChartModes& modes) {
    const std::uint8_t strategy = to_option_byte(modes.leap_month_strategy);
    ChartFacts request = decode_chart_facts(facts, instant_utc, virtual_time, to_option_byte(gender), strategy);
    request.rat_hour_mode = modes.rat_hour_mode;
    request.leap_month_strategy = strategy;
    request.options = OptionBlock{to_option_byte(modes.wu_hu_dun_boundary), to_option_byte(modes.sihua_boundary),
                                  to_option_byte(modes.body_master_boundary), to_option_byte(modes.chart_mode)};
    py::gil_scoped_release unlocked;
    return natal_of_facts(context, request);
}

NatalChart natal_of_facts(const ZiweiContext& context, const ChartFacts& request) {
    ChartAnchors anchors;
    std::uint8_t body_palace = 0;
    check_status(ZiweiContext::compute_anchors(request, request.options, &anchors, &body_palace),
                 "ZiweiContext.compute_anchors");
    NatalChart natal;
    check_status(context.create_chart(request, anchors, body_palace, request.options, &natal),
                 "ZiweiContext.create_chart");
    return natal;
}

}  // namespace kaldra::ziwei::bindings
