#pragma once
// A catalog, a context and a chart hold engine state that no bytes can carry:
// pickling or copying one is a TypeError. Without this, pickle's protocols 0
// and 1 build the copy through pybind11's base type, which aborts the
// interpreter ("instance allocation failed").
#include <pybind11/pybind11.h>

#include <string>

namespace kaldra::ziwei::bindings {

template <typename Bound>
void refuse_pickling(Bound& bound) {
    const auto refuse = [](const pybind11::object& self) {
        const std::string name = pybind11::str(pybind11::type::of(self).attr("__name__"));
        throw pybind11::type_error("cannot pickle or copy '" + name + "' object");
    };
    bound.def("__reduce__", [refuse](const pybind11::object& self) { refuse(self); })
        .def("__reduce_ex__", [refuse](const pybind11::object& self, const pybind11::object&) { refuse(self); });
}

}  // namespace kaldra::ziwei::bindings
