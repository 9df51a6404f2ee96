// The calendar years of the package's table, held natively, and the facts of a chart moment
// counted from them. Years outside the table are added by the package (from lunar-python)
// when a count asks for them: it raises KeyError with the year.
#include "calendar_module/year_table.hpp"

#include <datetime.h>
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

struct MissingYear {
    std::int32_t year;
};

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
    py::dict dict;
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

PyObject* checked_datetime(const py::handle& value, const char* name) {
    if (!PyDateTime_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be a datetime");
    }
    return value.ptr();
}

// (facts, instant day, instant fraction, the clock's (year, month, day, hour, minute, second)).
py::tuple moment_facts_of(const py::handle& instant_value,
                          const py::handle& clock_value, bool day_turns_at_23, const py::function& jie_clock) {
    PyObject* const instant_time = checked_datetime(instant_value, "instant");
    PyObject* const clock_time = checked_datetime(clock_value, "clock");
    const std::int32_t utc_year = PyDateTime_GET_YEAR(instant_time);
    const std::int64_t microsecond_of_day =
        ((PyDateTime_DATE_GET_HOUR(instant_time) * std::int64_t{60} + PyDateTime_DATE_GET_MINUTE(instant_time)) * 60 +
         PyDateTime_DATE_GET_SECOND(instant_time)) * 1'000'000 + PyDateTime_DATE_GET_MICROSECOND(instant_time);
    const SplitJulianDate instant = split_julian_date(
        julian_day_number(utc_year, PyDateTime_GET_MONTH(instant_time), PyDateTime_GET_DAY(instant_time)),
        microsecond_of_day);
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
        PyErr_SetObject(PyExc_KeyError, py::int_(missing.year).ptr());
        throw py::error_already_set();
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

}  // namespace

void register_year_table(py::module_& module) {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) {
        throw py::error_already_set();
    }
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
}

}  // namespace kaldra::ziwei::calendar_module
