#include "bindings/registration.hpp"
#include "common/stems_branches.hpp"

namespace py = pybind11;

namespace kaldra::ziwei::bindings {

namespace {

int month_stem(std::int32_t year_stem, std::int32_t month_branch) {
    if (static_cast<std::uint32_t>(year_stem) >= kStemCount) {
        throw py::value_error("year_stem must be from 0 through 9");
    }
    if (static_cast<std::uint32_t>(month_branch) >= kBranchCount) {
        throw py::value_error("month_branch must be from 0 through 11");
    }
    return month_stem_of_branch(static_cast<std::uint8_t>(year_stem), static_cast<std::uint8_t>(month_branch));
}

}  // namespace

void register_calendar_rules(py::module_& module) {
    module.def("month_stem", &month_stem, py::arg("year_stem"), py::arg("month_branch"),
               "Five tigers: the stem of the month with building branch `month_branch` in a year of "
               "`year_stem`.");
}

}  // namespace kaldra::ziwei::bindings
