#include <pybind11/stl.h>

#include "bindings/reading_encoding.hpp"
#include "bindings/registration.hpp"
#include "bindings/result_encoding.hpp"
#include "bindings/unpicklable.hpp"
#include "common/status.hpp"
#include "flow/flow_request.hpp"
#include "flow/periods.hpp"

namespace py = pybind11;

namespace kaldra::ziwei::bindings {

namespace {

std::uint8_t natal_branch(const ZiweiChart& chart, StarId star) {
    std::uint8_t branch = kNoBranch;
    check_status(chart.star_branch(star, &branch), "ZiweiChart.star_position");
    return branch;
}

int star_position(const ZiweiChart& chart, StarId star) {
    const std::uint8_t branch = natal_branch(chart, star);
    return branch == kNoBranch ? -1 : branch;
}

int star_palace(const ZiweiChart& chart, StarId star) {
    const std::uint8_t branch = natal_branch(chart, star);
    return branch == kNoBranch ? -1 : chart.palace_of_branch(branch);
}

int brightness(const ZiweiChart& chart, StarId star) {
    std::int8_t level = -1;
    check_status(chart.star_level(star, &level), "ZiweiChart.brightness");
    return level;
}

py::list palace_stars(const ZiweiChart& chart, std::uint8_t branch) {
    if (branch > 11) {
        throw py::value_error("branch must be from 0 through 11");
    }
    return encode_star_set(chart.natal().palace_stars[branch]);
}

bool has_transform(const ZiweiChart& chart, StarId star, std::int32_t mark) {
    if (static_cast<std::uint32_t>(mark) >= 12) {
        throw py::value_error("invalid Ziwei transform mark");
    }
    return chart.has_transform(static_cast<std::uint32_t>(mark), star);
}

py::list decade_ages(const ZiweiChart& chart) {
    std::array<AgeRange, 12> ages{};
    check_status(kaldra::ziwei::decade_ages(chart.natal(), lunar_birth_year(chart.natal()), &ages),
                 "ZiweiChart.decade_ages");
    py::list encoded(ages.size());
    for (std::size_t branch = 0; branch < ages.size(); ++branch) {
        encoded[branch] = py::make_tuple(ages[branch].start_age, ages[branch].end_age);
    }
    return encoded;
}

py::list small_limit_ages(const ZiweiChart& chart, std::int32_t branch, std::int32_t oldest_age,
                          std::int32_t small_limit_year) {
    if (static_cast<std::uint32_t>(branch) > 11) {
        throw py::value_error("branch must be from 0 through 11");
    }
    std::vector<std::int32_t> ages;
    check_status(kaldra::ziwei::small_limit_ages(chart.natal(), small_limit_year_branch(chart.natal(), small_limit_year_of(small_limit_year)),
                                                 static_cast<std::uint8_t>(branch), oldest_age, &ages),
                 "ZiweiChart.small_limit_ages");
    return py::cast(ages);
}

}  // namespace

void register_chart(py::module_& module) {
    py::class_<ZiweiChart> chart(module, "NativeZiweiChart");
    chart.def("anchors", [](const ZiweiChart& self) { return encode_anchors(self.natal().anchors); })
        .def("summary", [](const ZiweiChart& self) { return encode_summary(self.natal()); })
        .def("star_position", &star_position)
        .def("star_palace", &star_palace)
        .def("brightness", &brightness)
        .def("palace_stars", &palace_stars)
        .def("transform_mask", [](const ZiweiChart& self, StarId star) { return self.transform_mask(star); })
        .def("has_transform", &has_transform)
        .def("moves_forward",
             [](const ZiweiChart& self) { return decades_move_forward(self.natal(), lunar_birth_year(self.natal())); })
        .def("reading", &encode_chart_reading, py::arg("oldest_age"), py::arg("small_limit_year") = 1)
        .def("header", &encode_chart_header)
        .def("decade_ages", &decade_ages)
        .def("small_limit_ages", &small_limit_ages, py::arg("branch"), py::arg("oldest_age"),
             py::arg("small_limit_year") = 1)
        .def("is_before_birth", [](const ZiweiChart& self, const SplitJulianDate& instant_utc) {
            return is_before_birth(self.natal(), instant_utc);
        }, py::arg("instant_utc"));
    register_flow_members(chart);
    refuse_pickling(chart);
}

}  // namespace kaldra::ziwei::bindings
