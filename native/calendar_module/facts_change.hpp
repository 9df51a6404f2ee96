#pragma once
// facts_change and facts_changes_on_even_clock of kaldra.ziwei._calendar.
#include <pybind11/pybind11.h>

namespace kaldra::ziwei::calendar_module {

void register_facts_change(pybind11::module_& module);

}  // namespace kaldra::ziwei::calendar_module
