// kaldra._native: the core package's time types, bound with the same pybind11
// build as _ziwei_native so that instances convert across the two modules.
#include <pybind11/pybind11.h>

#include <cmath>
#include <sstream>

#include "bindings/time_type_casters.hpp"
#include "common/time_types.hpp"

namespace py = pybind11;

namespace {

// pybind11's base type of every bound class aborts the interpreter when asked
// for an instance of no bound class (`type(x).__mro__[1]()`, pickle's
// fallbacks, a Python class derived from it alone): a TypeError instead.
extern "C" PyObject* bound_instances_only(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    try {
        if (py::detail::all_type_info(type).empty()) {
            PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
            return nullptr;
        }
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_TypeError, error.what());
        return nullptr;
    }
    return py::detail::pybind11_object_new(type, args, kwargs);
}

void guard_base_type() {
    auto* base = reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
    base->tp_new = &bound_instances_only;
    PyType_Modified(base);
}

bool same_instant(const kaldra::SplitJulianDate& a, const kaldra::SplitJulianDate& b) {
    return a.day == b.day && a.fraction == b.fraction;
}

bool same_time(const kaldra::CalendarDateTime& a, const kaldra::CalendarDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// The fraction of a day orders instants after the day part, so only [0, 1)
// keeps that order meaningful; NaN would compare false with every instant.
double checked_fraction(double fraction) {
    if (!std::isfinite(fraction) || fraction < 0.0 || fraction >= 1.0) {
        throw py::value_error("SplitJulianDate fraction must be a finite number in [0, 1)");
    }
    return fraction;
}

std::string repr_instant(const kaldra::SplitJulianDate& value) {
    std::ostringstream out;
    out.precision(17);
    out << "SplitJulianDate(day=" << value.day << ", fraction=" << value.fraction << ")";
    return out.str();
}

std::string repr_time(const kaldra::CalendarDateTime& value) {
    std::ostringstream out;
    out << "CalendarDateTime(year=" << value.year << ", month=" << value.month
        << ", day=" << value.day << ", hour=" << value.hour << ", minute=" << value.minute
        << ", second=" << value.second << ")";
    return out.str();
}

}  // namespace

// Both types are plain values: they pickle and copy, under every protocol, as a
// call of their constructor (which checks the values again).
PYBIND11_MODULE(_native, m, py::mod_gil_not_used()) {
    m.doc() = "Core time types of kaldra";
    guard_base_type();

    py::class_<kaldra::SplitJulianDate>(m, "SplitJulianDate")
        .def(py::init([](std::int64_t day, double fraction) {
                 return kaldra::SplitJulianDate{day, checked_fraction(fraction)};
             }),
             py::arg("day"), py::arg("fraction") = 0.0)
        .def_readwrite("day", &kaldra::SplitJulianDate::day)
        .def_property(
            "fraction", [](const kaldra::SplitJulianDate& self) { return self.fraction; },
            [](kaldra::SplitJulianDate& self, double fraction) { self.fraction = checked_fraction(fraction); })
        .def("__eq__", &same_instant, py::is_operator())
        .def("__ne__", [](const kaldra::SplitJulianDate& a, const kaldra::SplitJulianDate& b) {
            return !same_instant(a, b);
        }, py::is_operator())
        .def("__hash__", [](const kaldra::SplitJulianDate& value) {
            return py::hash(py::make_tuple(value.day, value.fraction));
        })
        .def("__repr__", &repr_instant)
        .def("__reduce__", [](const py::object& self) {
            const auto& value = self.cast<const kaldra::SplitJulianDate&>();
            return py::make_tuple(py::type::of(self), py::make_tuple(value.day, value.fraction));
        });

    py::class_<kaldra::CalendarDateTime>(m, "CalendarDateTime")
        .def(py::init([](std::int32_t year, std::int32_t month, std::int32_t day,
                         std::int32_t hour, std::int32_t minute, std::int32_t second) {
                 return kaldra::CalendarDateTime{year, month, day, hour, minute, second};
             }),
             py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour") = 0,
             py::arg("minute") = 0, py::arg("second") = 0)
        .def_readwrite("year", &kaldra::CalendarDateTime::year)
        .def_readwrite("month", &kaldra::CalendarDateTime::month)
        .def_readwrite("day", &kaldra::CalendarDateTime::day)
        .def_readwrite("hour", &kaldra::CalendarDateTime::hour)
        .def_readwrite("minute", &kaldra::CalendarDateTime::minute)
        .def_readwrite("second", &kaldra::CalendarDateTime::second)
        .def("__eq__", &same_time, py::is_operator())
        .def("__ne__", [](const kaldra::CalendarDateTime& a, const kaldra::CalendarDateTime& b) {
            return !same_time(a, b);
        }, py::is_operator())
        .def("__hash__", [](const kaldra::CalendarDateTime& value) {
            return py::hash(py::make_tuple(value.year, value.month, value.day, value.hour,
                                           value.minute, value.second));
        })
        .def("__repr__", &repr_time)
        .def("__reduce__", [](const py::object& self) {
            const auto& value = self.cast<const kaldra::CalendarDateTime&>();
            return py::make_tuple(py::type::of(self), py::make_tuple(value.year, value.month, value.day, value.hour,
                                                                     value.minute, value.second));
        });
}
