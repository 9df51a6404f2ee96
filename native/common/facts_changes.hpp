#pragma once
// Where the calendar facts change between a birth and a moment near it. They change only
// at an odd hour or midnight of the chart's clock and at a jie; so the change is looked
// for a few seconds around each such event, nearest the birth first, and by halving the
// interval where none holds it. Moments are microseconds on one UTC timeline (the Julian
// day number of the civil date times a day, plus the time of day); offsets from the
// birth are signed, negative before it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/calendar_years.hpp"
#include "common/stems_branches.hpp"

namespace kaldra::ziwei {

// What a boundary changes in the facts of a moment: the solar pillars and the lunar date.
struct FactsSignature {
    std::uint8_t year = 0, month = 0, day = 0, hour = 0;  // pillar codes
    std::int32_t lunar_year = 0;
    std::int32_t lunar_month = 0;
    std::int32_t lunar_day = 0;
    bool lunar_is_leap = false;

    friend bool operator==(const FactsSignature&, const FactsSignature&) = default;
};

inline FactsSignature signature_of(const MomentFacts& facts) noexcept {
    const SolarPillars& solar = facts.pillars;
    return {pillar_code(solar.year), pillar_code(solar.month), pillar_code(solar.day), pillar_code(solar.hour),
            facts.lunar.year, facts.lunar.month.number, facts.lunar.day, facts.lunar.month.is_leap};
}

// The signature of the moment `utc` on a clock `clock_offset` ahead of UTC; nullopt when no
// lunar year holds its chart day. year_of as for moment_facts.
template <typename YearOf>
std::optional<FactsSignature> signature_on_even_clock(YearOf&& year_of, std::int64_t utc, std::int64_t clock_offset,
                                                      bool day_turns_at_23) {
    const std::int64_t day = floor_div(utc, kMicrosecondsPerDay);
    const SplitJulianDate instant = split_julian_date(day, utc - day * kMicrosecondsPerDay);
    const std::int32_t utc_year = civil_year_of_day(day);
    const SolarMonth month =
        solar_month(year_of(utc_year), utc_year, static_cast<double>(instant.day) + instant.fraction);
    const std::int64_t clock = utc + clock_offset;
    const std::int64_t clock_day = floor_div(clock, kMicrosecondsPerDay);
    const LocalClock local{clock_day, (clock - clock_day * kMicrosecondsPerDay) / kMicrosecondsPerHour};
    // The jie's own clock gives only the days since it, which no boundary reads.
    const std::optional<MomentFacts> facts = facts_in_month(year_of, month.serial, local, local, day_turns_at_23);
    if (!facts) {
        return std::nullopt;
    }
    return signature_of(*facts);
}

// The distances from the birth (microseconds, at least 0) of the events from the birth to
// `span` away, nearest first: where a clock `clock_offset` ahead of UTC strikes an odd
// hour or midnight, and the jie.
template <typename YearOf>
std::vector<std::int64_t> change_events(YearOf&& year_of, std::int64_t birth, std::int64_t clock_offset,
                                        std::int64_t span) {
    const std::int64_t first = std::min(birth, birth + span);
    const std::int64_t last = std::max(birth, birth + span);
    std::vector<std::int64_t> distances;
    const std::int64_t clock_first = first + clock_offset;
    for (std::int64_t hour = floor_div(clock_first + kMicrosecondsPerHour - 1, kMicrosecondsPerHour);
         hour * kMicrosecondsPerHour <= last + clock_offset; ++hour) {
        const std::int64_t of_day = hour - floor_div(hour, 24) * 24;
        if (of_day % 2 == 1 || of_day == 0) {
            distances.push_back(std::abs(hour * kMicrosecondsPerHour - clock_offset - birth));
        }
    }
    const std::int32_t first_year = civil_year_of_day(floor_div(first, kMicrosecondsPerDay));
    const std::int32_t last_year = civil_year_of_day(floor_div(last, kMicrosecondsPerDay));
    for (std::int32_t year = first_year; year <= last_year; ++year) {
        for (const double jie : year_of(year).jie) {
            // The jie's Julian date on the timeline, to some tens of microseconds: a guess.
            const auto moment = static_cast<std::int64_t>((jie + 0.5) * static_cast<double>(kMicrosecondsPerDay));
            if (moment >= first && moment <= last) {
                distances.push_back(std::abs(moment - birth));
            }
        }
    }
    std::sort(distances.begin(), distances.end());
    return distances;
}

// The boundary between the birth and a moment `seconds` whole seconds away whose facts
// differ: the offset in seconds from the birth toward it of the first second whose facts
// differ, while those a second nearer do not. differs(k) tells whether the facts k
// seconds toward it differ (it is not asked for 0 or for `seconds`); the events are
// distances in microseconds, nearest first.
template <typename Differs>
std::int64_t first_differing_second(Differs&& differs, std::int64_t seconds, const std::vector<std::int64_t>& events) {
    const auto reads = [&](std::int64_t offset) { return offset >= seconds || (offset > 0 && differs(offset)); };
    constexpr int kNearEvent = 2;  // seconds: the chart's clock is read to the second
    for (const std::int64_t event : events) {
        std::int64_t offset = std::clamp<std::int64_t>((event + kMicrosecondsPerSecond - 1) / kMicrosecondsPerSecond,
                                                       1, seconds);
        if (reads(offset)) {
            bool before = reads(offset - 1);
            for (int step = 0; step < kNearEvent && before; ++step) {
                before = reads(--offset - 1);
            }
            if (!before) {
                return offset;
            }
            continue;
        }
        for (int step = 0; step < kNearEvent && offset < seconds; ++step) {
            if (reads(++offset)) {
                return offset;
            }
        }
    }
    std::int64_t same = 0;
    std::int64_t other = seconds;
    while (other - same > 1) {
        const std::int64_t middle = same + (other - same) / 2;
        (reads(middle) ? other : same) = middle;
    }
    return other;
}

// The boundary as its offset from the birth in microseconds: the first second of the later
// of the two periods, counted in whole seconds from the birth.
constexpr std::int64_t boundary_offset(std::int64_t first_differing, std::int64_t span) noexcept {
    return span > 0 ? first_differing * kMicrosecondsPerSecond : -(first_differing - 1) * kMicrosecondsPerSecond;
}

// The whole seconds from the birth to a moment `span` away, rounded up.
constexpr std::int64_t seconds_toward(std::int64_t span) noexcept {
    const std::int64_t distance = span < 0 ? -span : span;
    return (distance + kMicrosecondsPerSecond - 1) / kMicrosecondsPerSecond;
}

}  // namespace kaldra::ziwei
