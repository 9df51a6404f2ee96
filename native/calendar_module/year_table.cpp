// The calendar years of the package's table, held natively, and the facts of a chart moment
// counted from them. Years outside the table are added by the package (from lunar-python)
// when a count asks for them: it raises KeyError with the year.
#include "calendar_module/year_table.hpp"

#include <datetime.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/calendar_years.hpp"

namespace py = pybind11;

namespace kaldra::ziwei::calendar_module {

namespace {

// The calendar years of the process: the table's, loaded once, and others as they are
// added. Charts of any thread read them while a year may be added.
class CalendarYears {
public:
    void load(std::int32_t first_year, const py::bytes& records) {
        const std::string_view bytes = records;
        if (bytes.size() % kYearRecordSize != 0) {
            throw py::value_error("the table's records must be whole");
        }
        const std::span<const std::byte> data(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
        std::vector<CalendarYear> tabulated;
        tabulated.reserve(bytes.size() / kYearRecordSize);
        for (std::size_t offset = 0; offset < data.size(); offset += kYearRecordSize) {
            std::optional<CalendarYear> year = decode_year_record(data.subspan(offset, kYearRecordSize));
            if (!year) {
                throw py::value_error("a record of the table is malformed");
            }
            tabulated.push_back(*year);
        }
        const std::unique_lock lock(mutex_);
        first_year_ = first_year;
        tabulated_ = std::move(tabulated);
        added_.clear();
    }

    void add(std::int32_t year, const std::vector<std::array<std::int64_t, 3>>& months,
             const std::vector<double>& beijing_jie) {
        if (months.empty() || months.size() > kMaxLunarMonths || beijing_jie.size() != kJieCount) {
            throw py::value_error("a year has 1 to 13 months and 16 jie");
        }
        const CalendarYear record = calendar_year_of(months, std::span<const double, kJieCount>(beijing_jie));
        const std::unique_lock lock(mutex_);
        added_.insert_or_assign(year, record);
    }

    // A copy: the years may be loaded again meanwhile.
    CalendarYear year(std::int32_t number) const {
        const std::shared_lock lock(mutex_);
        const std::int64_t index = std::int64_t{number} - first_year_;
        if (index >= 0 && index < static_cast<std::int64_t>(tabulated_.size())) {
            return tabulated_[static_cast<std::size_t>(index)];
        }
        const auto found = added_.find(number);
        if (found == added_.end()) {
            throw MissingYear{number};
        }
        return found->second;
    }

private:
    mutable std::shared_mutex mutex_;
    std::int32_t first_year_ = 0;
    std::vector<CalendarYear> tabulated_;
    std::map<std::int32_t, CalendarYear> added_;
};

CalendarYears& calendar_years() {
    static CalendarYears* const years = new CalendarYears();  // lives as long as the process
    return *years;
}

}  // namespace

void raise_missing_year(const MissingYear& missing) {
    PyErr_SetObject(PyExc_KeyError, py::int_(missing.year).ptr());
    throw py::error_already_set();
}

CalendarYear calendar_year(std::int32_t number) {
    return calendar_years().year(number);
}

PyObject* checked_datetime(const py::handle& value, const char* name) {
    if (!PyDateTime_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be a datetime");
    }
    return value.ptr();
}

std::int64_t timeline_microseconds(const py::handle& value, const char* name) {
    PyObject* const moment = checked_datetime(value, name);
    const std::int64_t day =
        julian_day_number(PyDateTime_GET_YEAR(moment), PyDateTime_GET_MONTH(moment), PyDateTime_GET_DAY(moment));
    const std::int64_t seconds = (PyDateTime_DATE_GET_HOUR(moment) * std::int64_t{60} +
                                  PyDateTime_DATE_GET_MINUTE(moment)) * 60 + PyDateTime_DATE_GET_SECOND(moment);
    return day * kMicrosecondsPerDay + seconds * kMicrosecondsPerSecond + PyDateTime_DATE_GET_MICROSECOND(moment);
}

namespace {

// The facts' keys, made once; kept for the life of the process.
struct FactKeys {
    py::str solar_pillars{"solar_pillars"};
    py::str lunar_year{"lunar_year"};
    py::str lunar_month{"lunar_month"};
    py::str lunar_day{"lunar_day"};
    py::str lunar_is_leap{"lunar_is_leap"};
    py::str lunar_month_name{"lunar_month_name"};
    py::str solar_day_from_previous_jie{"solar_day_from_previous_jie"};
    py::str lunar_month_sequence{"lunar_month_sequence"};
    py::dict shape = [this] {
        py::dict keys;
        for (const py::str* key : {&solar_pillars, &lunar_year, &lunar_month, &lunar_day, &lunar_is_leap,
                                   &lunar_month_name, &solar_day_from_previous_jie, &lunar_month_sequence}) {
            keys[*key] = py::none();
        }
        return keys;
    }();
};

const FactKeys& fact_keys() {
    static const FactKeys* const keys = new FactKeys();
    return *keys;
}

py::dict facts_dict(const MomentFacts& facts) {
    const FactKeys& keys = fact_keys();
    py::list pillars(4);
    const SolarPillars& solar = facts.pillars;
    std::size_t index = 0;
    for (const Ganzhi pillar : {solar.year, solar.month, solar.day, solar.hour}) {
        pillars[index++] = py::int_(pillar_code(pillar));
    }
    const LunarDate& lunar = facts.lunar;
    // A copy of the shape is made whole at its final size; its values are then replaced.
    auto dict = py::reinterpret_steal<py::dict>(PyDict_Copy(keys.shape.ptr()));
    if (!dict) {
        throw py::error_already_set();
    }
    dict[keys.solar_pillars] = std::move(pillars);
    dict[keys.lunar_year] = py::int_(lunar.year);
    dict[keys.lunar_month] = py::int_(lunar.month.number);
    dict[keys.lunar_day] = py::int_(lunar.day);
    dict[keys.lunar_is_leap] = py::bool_(lunar.month.is_leap);
    dict[keys.lunar_month_name] = py::int_(lunar.month.number);
    dict[keys.solar_day_from_previous_jie] = py::int_(facts.solar_day_from_previous_jie);
    dict[keys.lunar_month_sequence] = py::int_(lunar.month.sequence);
    return dict;
}


// (facts, instant day, instant fraction, the clock's (year, month, day, hour, minute, second)).
py::tuple moment_facts_of(const py::handle& instant_value,
                          const py::handle& clock_value, bool day_turns_at_23, const py::function& jie_clock) {
    const std::int64_t utc = timeline_microseconds(instant_value, "instant");
    PyObject* const clock_time = checked_datetime(clock_value, "clock");
    const std::int32_t utc_year = PyDateTime_GET_YEAR(instant_value.ptr());
    const std::int64_t utc_day = floor_div(utc, kMicrosecondsPerDay);
    const SplitJulianDate instant = split_julian_date(utc_day, utc - utc_day * kMicrosecondsPerDay);
    const std::array<int, 6> fields{PyDateTime_GET_YEAR(clock_time),        PyDateTime_GET_MONTH(clock_time),
                                    PyDateTime_GET_DAY(clock_time),         PyDateTime_DATE_GET_HOUR(clock_time),
                                    PyDateTime_DATE_GET_MINUTE(clock_time), PyDateTime_DATE_GET_SECOND(clock_time)};
    const LocalClock clock{julian_day_number(fields[0], fields[1], fields[2]), fields[3]};
    std::optional<MomentFacts> facts;
    try {
        const CalendarYears& years = calendar_years();
        facts = moment_facts([&years](std::int32_t number) { return years.year(number); },
                             [&jie_clock](double jie) {
                                 const auto [day, hour] = jie_clock(jie).cast<std::pair<std::int64_t, std::int64_t>>();
                                 if (hour < 0 || hour > 23) {
                                     throw py::value_error("a jie's clock hour must be from 0 through 23");
                                 }
                                 return LocalClock{day, hour};
                             },
                             instant, utc_year, clock, day_turns_at_23);
    } catch (const MissingYear& missing) {
        raise_missing_year(missing);
    }
    if (!facts) {
        const std::string message = "lunar-python has no lunar month holding Julian day " +
                                    std::to_string(chart_day_of(clock.day, clock.hour, day_turns_at_23));
        PyErr_SetString(PyExc_LookupError, message.c_str());
        throw py::error_already_set();
    }
    return py::make_tuple(facts_dict(*facts), instant.day, instant.fraction,
                          py::make_tuple(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]));
}

template <typename Value>
using Column = py::array_t<Value, py::array::c_style | py::array::forcecast>;

py::ssize_t common_length(std::initializer_list<const py::array*> columns) {
    const py::ssize_t rows = (*columns.begin())->size();
    for (const py::array* column : columns) {
        if (column->ndim() != 1 || column->size() != rows) {
            throw py::value_error("the columns must be one-dimensional and of one length");
        }
    }
    return rows;
}

// The jie month of many instants: (month serial, the index of its jie among its UTC year's).
py::tuple jie_month_columns(const Column<std::int64_t>& instant_day, const Column<double>& instant_fraction,
                            const Column<std::int64_t>& utc_year) {
    const py::ssize_t rows = common_length({&instant_day, &instant_fraction, &utc_year});
    Column<std::int64_t> serials(rows);
    Column<std::int64_t> jie_indexes(rows);
    auto serial_out = serials.mutable_unchecked<1>();
    auto index_out = jie_indexes.mutable_unchecked<1>();
    const auto days = instant_day.unchecked<1>();
    const auto fractions = instant_fraction.unchecked<1>();
    const auto years = utc_year.unchecked<1>();
    const CalendarYears& table = calendar_years();
    try {
        for (py::ssize_t row = 0; row < rows; ++row) {
            const auto year = static_cast<std::int32_t>(years(row));
            const SolarMonth month =
                solar_month(table.year(year), year, static_cast<double>(days(row)) + fractions(row));
            serial_out(row) = month.serial;
            index_out(row) = static_cast<std::int64_t>(month.jie_index);
        }
    } catch (const MissingYear& missing) {
        raise_missing_year(missing);
    }
    return py::make_tuple(serials, jie_indexes);
}

// facts_in_month of many moments: (found, the fact columns); a row whose years are neither
// loaded nor added, or whose chart day no lunar year holds, is not found and holds zeros.
py::tuple fact_columns(const Column<std::int64_t>& month_serial, const Column<std::int64_t>& clock_day,
                       const Column<std::int64_t>& clock_hour, const Column<std::int64_t>& jie_day,
                       const Column<std::int64_t>& jie_hour, const Column<bool>& day_turns_at_23) {
    const py::ssize_t rows =
        common_length({&month_serial, &clock_day, &clock_hour, &jie_day, &jie_hour, &day_turns_at_23});
    Column<bool> found(rows);
    py::array_t<std::uint8_t> pillars({rows, py::ssize_t{4}});
    Column<std::int32_t> lunar_years(rows);
    Column<std::uint8_t> months(rows);
    Column<std::uint8_t> lunar_days(rows);
    Column<std::uint8_t> leaps(rows);
    Column<std::uint8_t> sequences(rows);
    Column<std::uint16_t> jie_days(rows);
    auto found_out = found.mutable_unchecked<1>();
    auto pillar_out = pillars.mutable_unchecked<2>();
    auto year_out = lunar_years.mutable_unchecked<1>();
    auto month_out = months.mutable_unchecked<1>();
    auto day_out = lunar_days.mutable_unchecked<1>();
    auto leap_out = leaps.mutable_unchecked<1>();
    auto sequence_out = sequences.mutable_unchecked<1>();
    auto jie_day_out = jie_days.mutable_unchecked<1>();
    const auto serials = month_serial.unchecked<1>();
    const auto days = clock_day.unchecked<1>();
    const auto hours = clock_hour.unchecked<1>();
    const auto jie_days_in = jie_day.unchecked<1>();
    const auto jie_hours = jie_hour.unchecked<1>();
    const auto turns = day_turns_at_23.unchecked<1>();
    const CalendarYears& table = calendar_years();
    const auto year_of = [&table](std::int32_t number) { return table.year(number); };
    for (py::ssize_t row = 0; row < rows; ++row) {
        if (hours(row) < 0 || hours(row) > 23 || jie_hours(row) < 0 || jie_hours(row) > 23) {
            throw py::value_error("clock hours must be from 0 through 23");
        }
        std::optional<MomentFacts> facts;
        try {
            facts = facts_in_month(year_of, serials(row), LocalClock{days(row), hours(row)},
                                   LocalClock{jie_days_in(row), jie_hours(row)}, turns(row));
        } catch (const MissingYear&) {
            // Not found: the caller reads the row one at a time, which adds the year.
        }
        found_out(row) = facts.has_value();
        const MomentFacts shown = facts.value_or(MomentFacts{});  // zeros when not found
        const SolarPillars& solar = shown.pillars;
        pillar_out(row, 0) = pillar_code(solar.year);
        pillar_out(row, 1) = pillar_code(solar.month);
        pillar_out(row, 2) = pillar_code(solar.day);
        pillar_out(row, 3) = pillar_code(solar.hour);
        year_out(row) = shown.lunar.year;
        month_out(row) = static_cast<std::uint8_t>(shown.lunar.month.number);
        day_out(row) = static_cast<std::uint8_t>(shown.lunar.day);
        leap_out(row) = shown.lunar.month.is_leap ? 1 : 0;
        sequence_out(row) = static_cast<std::uint8_t>(shown.lunar.month.sequence);
        jie_day_out(row) = static_cast<std::uint16_t>(shown.solar_day_from_previous_jie);
    }
    const FactKeys& keys = fact_keys();
    py::dict columns;
    columns[keys.solar_pillars] = pillars;
    columns[keys.lunar_year] = lunar_years;
    columns[keys.lunar_month] = months;
    columns[keys.lunar_day] = lunar_days;
    columns[keys.lunar_is_leap] = leaps;
    columns[keys.lunar_month_sequence] = sequences;
    columns[keys.solar_day_from_previous_jie] = jie_days;
    return py::make_tuple(found, columns);
}

}  // namespace

void register_year_table(py::module_& module) {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) {
        throw py::error_already_set();
    }
    fact_keys();  // made while the module is imported, before any thread counts
    module.def(
        "load_years",
        [](std::int32_t first_year, const py::bytes& records) { calendar_years().load(first_year, records); },
        py::arg("first_year"), py::arg("records"),
        "Loads the calendar years first_year, first_year + 1, ... from calendar_years.bin's records, in "
        "place of every year loaded or added before.");
    module.def(
        "add_year",
        [](std::int32_t year, const std::vector<std::array<std::int64_t, 3>>& months, const std::vector<double>& jie) {
            calendar_years().add(year, months, jie);
        },
        py::arg("year"), py::arg("months"), py::arg("jie"),
        "Adds a calendar year: its months as (first day, day count, number, negative for a leap month), its "
        "16 jie as Julian dates of Beijing time.");
    module.def("moment_facts", &moment_facts_of, py::arg("instant"), py::arg("clock"), py::arg("day_turns_at_23"),
               py::arg("jie_clock"),
               "The facts dict the engine reads of an instant (a datetime whose fields are UTC) on a local "
               "clock (a datetime whose fields are the clock's), with the instant's split Julian date and the "
               "clock's fields to the second; jie_clock(jie) gives the (Julian day number, hour) of a jie's "
               "UTC Julian date on the same clock. Raises KeyError(year) for a calendar "
               "year neither loaded nor added.");
    module.def("jie_month_columns", &jie_month_columns, py::arg("instant_day"), py::arg("instant_fraction"),
               py::arg("utc_year"),
               "The jie month of many instants (split Julian dates in UTC years utc_year): arrays of the month "
               "serial (12 * Y is the tiger month of year Y) and of the index of its jie among the 16 of its "
               "UTC year. Raises KeyError(year) for a calendar year neither loaded nor added.");
    module.def("fact_columns", &fact_columns, py::arg("month_serial"), py::arg("clock_day"), py::arg("clock_hour"),
               py::arg("jie_day"), py::arg("jie_hour"), py::arg("day_turns_at_23"),
               "The facts of many moments of known jie month, by their local clock's Julian day number and "
               "hour and their jie's on the same clock: (found, a dict of fact columns as natal_columns reads "
               "them, with lunar_month_sequence); a row not found holds zeros.");
}

}  // namespace kaldra::ziwei::calendar_module
