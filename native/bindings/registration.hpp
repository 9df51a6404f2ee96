#pragma once
// One registration function per bound class, called in this order by the
// module's initialisation.
#include <pybind11/pybind11.h>

#include "bindings/constructed_caster.hpp"
#include "engine/chart.hpp"

namespace kaldra::ziwei::bindings {

// Translates the engine's status errors; registered before any class.
void register_error_translation();
void register_catalog(pybind11::module_& module);
void register_context(pybind11::module_& module);
void register_chart(pybind11::module_& module);
// Flow members of NativeZiweiChart, registered after its natal queries.
void register_flow_members(pybind11::class_<ZiweiChart>& chart);
// The column reader of many births on NativeZiweiContext.
void register_natal_columns(pybind11::class_<ZiweiContext>& context);

}  // namespace kaldra::ziwei::bindings
