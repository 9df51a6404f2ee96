// Entry point of _ziwei_native. pybind11's module entry provides the
// interpreter-version check, the create and exec slots (initialise once per
// interpreter, "initialization failed" with its cause) and the GIL and
// multiple-interpreter declarations.
#include <pybind11/pybind11.h>

#include "bindings/registration.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_ziwei_native, module, py::mod_gil_used(), py::multiple_interpreters::not_supported()) {
    module.doc() = "Direct pybind11 bindings for the optional Kaldra Ziwei extension";
    // Registers SplitJulianDate and CalendarDateTime with pybind11 before any
    // member that takes them is bound.
    py::module_::import("kaldra._native");
    kaldra::ziwei::bindings::register_error_translation();
    kaldra::ziwei::bindings::register_catalog(module);
    kaldra::ziwei::bindings::register_context(module);
    kaldra::ziwei::bindings::register_chart(module);
}
