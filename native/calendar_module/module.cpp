// kaldra.ziwei._calendar: the calendar rules the engine applies, for the package's
// own calendar code, so that each rule keeps its one home in common/: the five
// tigers' month stem, and the calendar facts of a chart moment or of a block of them,
// counted from the calendar years, and where they change near a birth.
#include <pybind11/pybind11.h>

#include <cstdint>

#include "calendar_module/facts_change.hpp"
#include "calendar_module/year_table.hpp"
#include "common/stems_branches.hpp"

namespace py = pybind11;

namespace {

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

}  // namespace

PYBIND11_MODULE(_calendar, module, py::mod_gil_not_used()) {
    module.doc() = "Calendar rules of the Ziwei engine for the package's calendar code";
    module.def("month_stem", &month_stem, py::arg("year_stem"), py::arg("month_branch"),
               "Five tigers: the stem of the month with building branch `month_branch` in a year of "
               "`year_stem`.");
    kaldra::ziwei::calendar_module::register_year_table(module);
    kaldra::ziwei::calendar_module::register_facts_change(module);
}
