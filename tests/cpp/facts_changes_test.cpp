#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/calendar_years.hpp"
#include "common/facts_changes.hpp"

namespace kaldra::ziwei {
namespace {

constexpr std::int64_t kMinute = 60 * kMicrosecondsPerSecond;

// 2024-01-01 on the timeline, at a clock time of a clock eight hours ahead of UTC.
std::int64_t beijing(std::int64_t hour, std::int64_t minute, std::int64_t second = 0) {
    return julian_day_number(2024, 1, 1) * kMicrosecondsPerDay + (hour - 8) * kMicrosecondsPerHour +
           minute * kMinute + second * kMicrosecondsPerSecond;
}

constexpr std::int64_t kBeijing = 8 * kMicrosecondsPerHour;

// Years with one jie, at this Julian date (the others long before).
struct OneJie {
    double jie;
    CalendarYear operator()(std::int32_t /*year*/) const {
        CalendarYear year;
        year.jie[0] = jie;
        return year;
    }
};

TEST(FactsChanges, EventsAreOddHoursMidnightsAndJieNearestFirst) {
    const OneJie no_jie{0.0};
    EXPECT_EQ(change_events(no_jie, beijing(22, 55), kBeijing, 15 * kMinute), (std::vector<std::int64_t>{5 * kMinute}));
    EXPECT_TRUE(change_events(no_jie, beijing(22, 55), kBeijing, -15 * kMinute).empty());  // 22:00 is even
    // From 00:59:30 back two hours: midnight, then 23:00 of the day before.
    EXPECT_EQ(change_events(no_jie, beijing(0, 59, 30), kBeijing, -2 * kMicrosecondsPerHour),
              (std::vector<std::int64_t>{59 * kMinute + 30 * kMicrosecondsPerSecond,
                                         kMicrosecondsPerHour + 59 * kMinute + 30 * kMicrosecondsPerSecond}));
    // Both ends count: an event exactly at the edge is one.
    EXPECT_EQ(change_events(no_jie, beijing(20, 45), kBeijing, 15 * kMinute), (std::vector<std::int64_t>{15 * kMinute}));
    // A jie at 10:00 UTC (18:00 on the clock, an even hour), three minutes after the birth.
    const double jie = static_cast<double>(julian_day_number(2024, 1, 1)) - 0.5 + 10.0 / 24.0;
    const std::vector<std::int64_t> events = change_events(OneJie{jie}, beijing(17, 57), kBeijing, 15 * kMinute);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(static_cast<double>(events[0]), static_cast<double>(3 * kMinute), 100.0);  // a guess, to microseconds
}

TEST(FactsChanges, TheFirstDifferingSecondIsFoundWithOrWithoutGoodGuesses) {
    constexpr std::int64_t kSeconds = 900;
    for (const std::int64_t boundary : {1, 2, 7, 600, 899, 900}) {
        const std::int64_t at = boundary * kMicrosecondsPerSecond;
        for (const std::vector<std::int64_t>& events : std::vector<std::vector<std::int64_t>>{
                 {}, {at}, {at - kMicrosecondsPerSecond + 1}, {at + 2 * kMicrosecondsPerSecond},
                 {at + 30 * kMicrosecondsPerSecond}, {5 * kMicrosecondsPerSecond, at}}) {
            int reads = 0;
            const auto differs = [&](std::int64_t offset) {
                EXPECT_GT(offset, 0);
                EXPECT_LT(offset, kSeconds);
                ++reads;
                return offset >= boundary;
            };
            EXPECT_EQ(first_differing_second(differs, kSeconds, events), boundary)
                << "boundary " << boundary << ", " << events.size() << " events";
            if (events.size() == 1 && events[0] == at) {
                EXPECT_LE(reads, 2);  // beside a good guess, no halving
            }
        }
    }
}

TEST(FactsChanges, TheBoundaryIsTheFirstSecondOfTheLaterPeriod) {
    // Later: the first second that differs. Earlier: the one before it, which still holds the birth's facts.
    EXPECT_EQ(boundary_offset(300, 15 * kMinute), 300 * kMicrosecondsPerSecond);
    EXPECT_EQ(boundary_offset(301, -15 * kMinute), -300 * kMicrosecondsPerSecond);
    EXPECT_EQ(seconds_toward(-15 * kMinute - 1), 901);
    EXPECT_EQ(seconds_toward(1), 1);
}

}  // namespace
}  // namespace kaldra::ziwei
