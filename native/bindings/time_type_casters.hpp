#pragma once
// An instance made by __new__ alone (SplitJulianDate.__new__(SplitJulianDate))
// holds no native value, and pybind11 would hand its members raw memory. Types
// whose caster derives from ConstructedCaster load `self` and every argument of
// their type through it, which refuses such an instance with a TypeError. Both
// extension modules include this header before any use of the time types.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "common/time_types.hpp"

namespace kaldra::ziwei::bindings {

template <typename T>
class ConstructedCaster : public pybind11::detail::type_caster_base<T> {
public:
    bool load(pybind11::handle source, bool convert) {
        return this->template load_impl<ConstructedCaster<T>>(source, convert);
    }

    void load_value(pybind11::detail::value_and_holder&& instance) {
        if (!instance.holder_constructed()) {
            const PyTypeObject* type = Py_TYPE(reinterpret_cast<PyObject*>(instance.inst));
            throw pybind11::type_error(std::string(type->tp_name) +
                                       " object is not initialized: it was made without its constructor");
        }
        pybind11::detail::type_caster_base<T>::load_value(std::move(instance));
    }
};

}  // namespace kaldra::ziwei::bindings

namespace pybind11::detail {

template <>
class type_caster<kaldra::SplitJulianDate>
    : public kaldra::ziwei::bindings::ConstructedCaster<kaldra::SplitJulianDate> {};

template <>
class type_caster<kaldra::CalendarDateTime>
    : public kaldra::ziwei::bindings::ConstructedCaster<kaldra::CalendarDateTime> {};

}  // namespace pybind11::detail
