// kaldra.ziwei._calendar: the calendar rules the engine applies, for the package's
// own calendar code, so that each rule keeps its one home in common/: the five
// tigers' month stem, the four solar pillars of a moment or of a block of them, and the
// calendar facts of a chart moment from the table of calendar years.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

#include "calendar_module/year_table.hpp"
#include "common/stems_branches.hpp"

namespace py = pybind11;

namespace {

using kaldra::ziwei::pillar_code;
using kaldra::ziwei::SolarPillars;

int month_stem(std::int32_t year_stem, std::int32_t month_branch) {
    if (static_cast<std::uint32_t>(year_stem) >= kaldra::ziwei::kStemCount) {
        throw py::value_error("year_stem must be from 0 through 9");
    }
    if (static_cast<std::uint32_t>(month_branch) >= kaldra::ziwei::kBranchCount) {
        throw py::value_error("month_branch must be from 0 through 11");
    }
    return kaldra::ziwei::month_stem_of_branch(static_cast<std::uint8_t>(year_stem),
                                               static_cast<std::uint8_t>(month_branch));
}

void check_hour(std::int64_t hour) {
    if (hour < 0 || hour > 23) {
        throw py::value_error("clock_hour must be from 0 through 23");
    }
}

py::tuple solar_pillars(std::int64_t month_serial, std::int64_t chart_day, std::int64_t clock_day,
                        std::int64_t clock_hour) {
    check_hour(clock_hour);
    const SolarPillars pillars = kaldra::ziwei::solar_pillars(month_serial, chart_day, clock_day, clock_hour);
    return py::make_tuple(pillar_code(pillars.year), pillar_code(pillars.month), pillar_code(pillars.day),
                          pillar_code(pillars.hour));
}

using Column = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// One row of four pillar codes per moment, as the engine's columns take them.
py::array_t<std::uint8_t> solar_pillar_columns(const Column& month_serial, const Column& chart_day,
                                               const Column& clock_day, const Column& clock_hour) {
    const py::ssize_t rows = month_serial.size();
    for (const Column* column : {&month_serial, &chart_day, &clock_day, &clock_hour}) {
        if (column->ndim() != 1 || column->size() != rows) {
            throw py::value_error("the four columns must be one-dimensional and of one length");
        }
    }
    py::array_t<std::uint8_t> codes({rows, py::ssize_t{4}});
    auto out = codes.mutable_unchecked<2>();
    const auto serials = month_serial.unchecked<1>();
    const auto days = chart_day.unchecked<1>();
    const auto clock_days = clock_day.unchecked<1>();
    const auto hours = clock_hour.unchecked<1>();
    for (py::ssize_t row = 0; row < rows; ++row) {
        check_hour(hours(row));
        const SolarPillars pillars = kaldra::ziwei::solar_pillars(serials(row), days(row), clock_days(row), hours(row));
        out(row, 0) = pillar_code(pillars.year);
        out(row, 1) = pillar_code(pillars.month);
        out(row, 2) = pillar_code(pillars.day);
        out(row, 3) = pillar_code(pillars.hour);
    }
    return codes;
}

}  // namespace

PYBIND11_MODULE(_calendar, module, py::mod_gil_not_used()) {
    module.doc() = "Calendar rules of the Ziwei engine for the package's calendar code";
    module.def("month_stem", &month_stem, py::arg("year_stem"), py::arg("month_branch"),
               "Five tigers: the stem of the month with building branch `month_branch` in a year of "
               "`year_stem`.");
    module.def("solar_pillars", &solar_pillars, py::arg("month_serial"), py::arg("chart_day"), py::arg("clock_day"),
               py::arg("clock_hour"),
               "The year, month, day and hour pillar codes (stem * 16 + branch) of a moment: its jie month "
               "counted from the tiger month of year 0, the Julian day number its day pillar reads, its "
               "clock's Julian day number and hour.");
    module.def("solar_pillar_columns", &solar_pillar_columns, py::arg("month_serial"), py::arg("chart_day"),
               py::arg("clock_day"), py::arg("clock_hour"),
               "solar_pillars of many moments: an array of one row of four codes per moment.");
    kaldra::ziwei::calendar_module::register_year_table(module);
}
