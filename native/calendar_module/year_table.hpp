#pragma once
// The calendar years of kaldra.ziwei._calendar, and their functions.
#include <pybind11/pybind11.h>

#include <cstdint>

#include "common/calendar_years.hpp"

namespace kaldra::ziwei::calendar_module {

// A year neither loaded nor added: Python is told with KeyError(year).
struct MissingYear {
    std::int32_t year;
};

[[noreturn]] void raise_missing_year(const MissingYear& missing);

// The calendar year of this number; throws MissingYear.
CalendarYear calendar_year(std::int32_t number);

// The datetime `value` (a type_error naming it as `name` otherwise).
PyObject* checked_datetime(const pybind11::handle& value, const char* name);

// The datetime `value`, whose fields are UTC, in microseconds on the UTC timeline: the
// Julian day number of its date times a day, plus its time of day.
std::int64_t timeline_microseconds(const pybind11::handle& value, const char* name);

void register_year_table(pybind11::module_& module);

}  // namespace kaldra::ziwei::calendar_module
