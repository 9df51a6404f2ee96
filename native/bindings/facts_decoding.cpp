#include "bindings/facts_decoding.hpp"

#include <pybind11/stl.h>

#include <unordered_map>

#include "common/status.hpp"

namespace py = pybind11;

namespace kaldra::ziwei::bindings {

bool decode_pillar_codes(const std::uint8_t* codes, PillarBlock& pillars, std::size_t first) noexcept {
    for (std::size_t index = 0; index < 4; ++index) {
        const Ganzhi pillar{static_cast<std::uint8_t>(codes[index] >> 4),
                            static_cast<std::uint8_t>(codes[index] & 0x0F)};
        if (!is_valid_ganzhi(pillar)) {
            return false;
        }
        pillars[first + index] = pillar;
    }
    return true;
}

void resolve_effective_month(ChartFacts& record, std::uint8_t leap_month_strategy) {
    check_status(resolve_effective_lunar_month(record.lunar_year, record.lunar_month, record.lunar_day,
                                               record.lunar_is_leap ? 1 : 0, leap_month_strategy,
                                               &record.effective_lunar_year, &record.effective_lunar_month),
                 "Ziwei resolve effective lunar month");
}

void derive_lunar_pillars(ChartFacts& record) {
    const Ganzhi year = year_ganzhi(record.effective_lunar_year);
    const std::uint8_t month = record.effective_lunar_month;
    record.pillars[kLunarYear] = year;
    record.pillars[kLunarMonth] = Ganzhi{month_stem(year.stem, month), branch_mod(month + 1)};
    record.pillars[kLunarDay] = record.pillars[kSolarDay];
    record.pillars[kLunarHour] = record.pillars[kSolarHour];
}

void check_lunar_pillars(const ChartFacts& record) {
    for (std::size_t index = kLunarYear; index < record.pillars.size(); ++index) {
        if (!is_valid_ganzhi(record.pillars[index])) {
            throw std::runtime_error("Ziwei produced invalid lunar pillars");
        }
    }
}

namespace {

// Interned key objects, created once and kept for the life of the process:
// decoding is on the chart hot path.
py::handle key(const char* name) {
    static std::unordered_map<const char*, PyObject*> interned;
    auto found = interned.find(name);
    if (found == interned.end()) {
        PyObject* text = PyUnicode_InternFromString(name);
        if (text == nullptr) {
            throw py::error_already_set();
        }
        found = interned.emplace(name, text).first;
    }
    return found->second;
}

py::object required_item(const py::dict& facts, const char* name) {
    return facts[key(name)];
}

enum class PillarCodes { Valid, WrongCount, Invalid };

// Four pillar codes (stem * 16 + branch) into pillars[first..first + 3].
PillarCodes decode_pillar_list(const py::handle& value, PillarBlock& pillars, std::size_t first) {
    const auto codes = py::cast<std::vector<std::uint8_t>>(value);
    if (codes.size() != 4) {
        return PillarCodes::WrongCount;
    }
    return decode_pillar_codes(codes.data(), pillars, first) ? PillarCodes::Valid : PillarCodes::Invalid;
}

void decode_effective_month(const py::dict& facts, std::uint8_t strategy, ChartFacts& record) {
    const py::object year = optional_item(facts, "effective_lunar_year");
    const py::object month = optional_item(facts, "effective_lunar_month");
    if (year.is_none() != month.is_none()) {
        throw py::value_error("effective_lunar_year and effective_lunar_month must be supplied together");
    }
    if (year.is_none()) {
        resolve_effective_month(record, strategy);
        return;
    }
    record.effective_lunar_year = py::cast<std::int32_t>(year);
    record.effective_lunar_month = py::cast<std::uint8_t>(month);
    if (record.effective_lunar_month == 0 || record.effective_lunar_month > 12) {
        throw py::value_error("effective_lunar_month must be from 1 through 12");
    }
}

}  // namespace

py::object optional_item(const py::dict& facts, const char* name) {
    static const py::handle get_name = PyUnicode_InternFromString("get");
    return facts.attr(get_name)(key(name), py::none());
}

std::uint8_t to_option_byte(std::int32_t value) noexcept {
    return value < 0 || value > 255 ? std::uint8_t{255} : static_cast<std::uint8_t>(value);
}

ChartFacts decode_chart_facts(const py::dict& facts, const SplitJulianDate& instant_utc,
                              const CalendarDateTime& virtual_time, std::uint8_t gender,
                              std::uint8_t leap_month_strategy) {
    ChartFacts record;
    switch (decode_pillar_list(required_item(facts, "solar_pillars"), record.pillars, kSolarYear)) {
        case PillarCodes::WrongCount: throw py::value_error("solar_pillars must have four values");
        case PillarCodes::Invalid: throw py::value_error("solar_pillars contains invalid Ganzhi values");
        case PillarCodes::Valid: break;
    }
    record.instant_utc = instant_utc;
    record.virtual_time = virtual_time;
    record.gender = gender;
    record.lunar_year = py::cast<std::int32_t>(required_item(facts, "lunar_year"));
    record.lunar_month = py::cast<std::uint8_t>(required_item(facts, "lunar_month"));
    record.lunar_day = py::cast<std::uint8_t>(required_item(facts, "lunar_day"));
    record.lunar_is_leap = py::cast<bool>(required_item(facts, "lunar_is_leap"));
    record.lunar_month_name = py::cast<std::uint8_t>(required_item(facts, "lunar_month_name"));
    record.solar_day_from_previous_jie =
        py::cast<std::uint16_t>(required_item(facts, "solar_day_from_previous_jie"));
    decode_effective_month(facts, leap_month_strategy, record);

    const py::object lunar_pillars = optional_item(facts, "lunar_pillars");
    if (lunar_pillars.is_none()) {
        derive_lunar_pillars(record);
    } else if (decode_pillar_list(lunar_pillars, record.pillars, kLunarYear) != PillarCodes::Valid) {
        throw py::value_error("lunar_pillars must contain four valid Ganzhi values");
    }
    check_lunar_pillars(record);
    return record;
}

}  // namespace kaldra::ziwei::bindings
