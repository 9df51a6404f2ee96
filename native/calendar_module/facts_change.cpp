// Where the calendar facts change between a birth and a moment near it. On a clock that
// runs as UTC does (a zone's clock across no change of its offset) the facts are counted
// here from the calendar years (facts_changes_on_even_clock); on any other clock the
// package reads them and says, for each second asked, whether they differ (facts_change).
#include "calendar_module/facts_change.hpp"

#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "calendar_module/year_table.hpp"
#include "common/facts_changes.hpp"

namespace py = pybind11;

namespace kaldra::ziwei::calendar_module {

namespace {

void check_clock_offset(std::int64_t clock_offset) {
    if (clock_offset > kMicrosecondsPerDay || clock_offset < -kMicrosecondsPerDay) {
        throw py::value_error("clock_offset must be within a day");
    }
}

constexpr std::int64_t kLongestSpan = 2 * kMicrosecondsPerDay;  // a double hour and a margin are far less

std::int64_t facts_change(const py::handle& instant, std::int64_t clock_offset, std::int64_t span,
                          const py::function& differs) {
    if (span == 0 || span > kLongestSpan || span < -kLongestSpan) {
        throw py::value_error("span must be from one microsecond through two days, either way");
    }
    check_clock_offset(clock_offset);
    const std::int64_t birth = timeline_microseconds(instant, "instant");
    try {
        const std::vector<std::int64_t> events = change_events(calendar_year, birth, clock_offset, span);
        const auto differs_at = [&differs](std::int64_t offset) { return differs(offset).cast<bool>(); };
        return boundary_offset(first_differing_second(differs_at, seconds_toward(span), events), span);
    } catch (const MissingYear& missing) {
        raise_missing_year(missing);
    }
}

// Both sides of a birth at once: most births have no boundary on either, and one call
// answers them.
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> facts_changes_on_even_clock(
    const py::handle& instant, std::int64_t clock_offset, bool day_turns_at_23, std::int64_t earlier_span,
    std::int64_t later_span) {
    if (earlier_span > 0 || earlier_span < -kLongestSpan || later_span < 0 || later_span > kLongestSpan) {
        throw py::value_error(
            "earlier_span must be from minus two days through 0, later_span from 0 through two days");
    }
    check_clock_offset(clock_offset);
    const std::int64_t birth = timeline_microseconds(instant, "instant");
    try {
        const auto signature_at = [&](std::int64_t utc) {
            const std::optional<FactsSignature> signature =
                signature_on_even_clock(calendar_year, utc, clock_offset, day_turns_at_23);
            if (!signature) {
                throw py::value_error("no lunar month holds the chart day of a moment near the birth");
            }
            return *signature;
        };
        const FactsSignature here = signature_at(birth);
        const auto change_toward = [&](std::int64_t span) -> std::optional<std::int64_t> {
            if (span == 0 || signature_at(birth + span) == here) {
                return std::nullopt;
            }
            const std::int64_t direction = span > 0 ? 1 : -1;
            const auto differs_at = [&](std::int64_t offset) {
                return signature_at(birth + direction * offset * kMicrosecondsPerSecond) != here;
            };
            const std::vector<std::int64_t> events = change_events(calendar_year, birth, clock_offset, span);
            return boundary_offset(first_differing_second(differs_at, seconds_toward(span), events), span);
        };
        return {change_toward(earlier_span), change_toward(later_span)};
    } catch (const MissingYear& missing) {
        raise_missing_year(missing);
    }
}

}  // namespace

void register_facts_change(py::module_& module) {
    module.def("facts_change", &facts_change, py::arg("instant"), py::arg("clock_offset"), py::arg("span"),
               py::arg("differs"),
               "Where the calendar facts change between an instant (a datetime whose fields are UTC) and the "
               "moment `span` microseconds from it (negative: before it), whose facts differ: the first second, "
               "counted in whole seconds from the instant, of the later of the two periods, as microseconds from "
               "the instant. differs(k) tells whether the facts k whole seconds toward the moment differ; "
               "`clock_offset` (microseconds ahead of UTC) is the chart's clock's at the instant. Raises "
               "KeyError(year) for a calendar year neither loaded nor added.");
    module.def("facts_changes_on_even_clock", &facts_changes_on_even_clock, py::arg("instant"),
               py::arg("clock_offset"), py::arg("day_turns_at_23"), py::arg("earlier_span"), py::arg("later_span"),
               "As facts_change toward the moments `earlier_span` (at most 0) and `later_span` (at least 0) "
               "microseconds from the instant, on a chart's clock that runs `clock_offset` microseconds ahead of "
               "UTC throughout, the facts counted here: a pair, None on a side whose span is 0 or whose moment "
               "has the instant's facts. Raises KeyError(year) for a calendar year neither loaded nor added.");
}

}  // namespace kaldra::ziwei::calendar_module
