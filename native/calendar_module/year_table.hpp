#pragma once
// The CalendarYears class of kaldra.ziwei._calendar.
#include <pybind11/pybind11.h>

namespace kaldra::ziwei::calendar_module {

void register_year_table(pybind11::module_& module);

}  // namespace kaldra::ziwei::calendar_module
