"""Charts per second from a civil date-time to a finished chart.

    .venv/bin/python bench/bench_civil.py [PROFILE.toml]

Times Chart.from_birth over random births in Shanghai between 1900 and 2080 and
splits it into the calendar step (calendar_facts.chart_moment), the engine's
create_chart, and the rest (reading the chart into Python records). Medians over
rounds; the first round, with cold calendar caches, is reported apart.
"""
import random
import statistics
import sys
import time
from datetime import datetime, timedelta

import _ziwei_native as native
from kaldra.ziwei import default_profile_path
from kaldra.ziwei.calendar.facts import chart_moment
from kaldra.ziwei.chart.chart import Chart

ZONE = "Asia/Shanghai"
BIRTHS = 2000
ROUNDS = 7
GENDERS = ("male", "female")


def random_births(rng: random.Random) -> list[tuple[datetime, str]]:
    start = datetime(1900, 1, 1)
    span_minutes = int((datetime(2080, 1, 1) - start).total_seconds() // 60)
    return [(start + timedelta(minutes=rng.randrange(span_minutes)), rng.choice(GENDERS)) for _ in range(BIRTHS)]


def rounds_us(work, items) -> list[float]:
    """Microseconds per item of each round."""
    samples = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for item in items:
            work(item)
        samples.append((time.perf_counter() - start) / len(items) * 1e6)
    return samples


def main() -> None:
    profile = sys.argv[1] if len(sys.argv) > 1 else str(default_profile_path())
    births = random_births(random.Random(20261215))
    catalog = native.NativeZiweiDataCatalog(profile)
    context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
    moments = [(chart_moment(when, tz=ZONE), GENDERS.index(gender)) for when, gender in births]

    def calendar_step(birth):
        chart_moment(birth[0], tz=ZONE)

    def engine_step(moment_and_gender):
        moment, gender = moment_and_gender
        context.create_chart(moment.facts, *moment.native_times(), gender)

    def from_birth(birth):
        Chart.from_birth(birth[0], birth[1], tz=ZONE, profile=profile)

    cold_births = random_births(random.Random(1))
    start = time.perf_counter()
    for birth in cold_births:
        from_birth(birth)
    cold = (time.perf_counter() - start) / len(cold_births) * 1e6

    full = statistics.median(rounds_us(from_birth, births))
    calendar = statistics.median(rounds_us(calendar_step, births))
    engine = statistics.median(rounds_us(engine_step, moments))
    reading = full - calendar - engine
    print(f"profile: {profile} ({context.star_count} stars), {BIRTHS} random births in {ZONE}")
    print(f"Chart.from_birth:        median {full:7.1f} us  = {1e6 / full:7.0f} charts/s")
    print(f"  calendar facts:        median {calendar:7.1f} us  ({calendar / full:5.1%})")
    print(f"  engine create_chart:   median {engine:7.1f} us  ({engine / full:5.1%})")
    print(f"  reading into records:         {reading:7.1f} us  ({reading / full:5.1%})")
    print(f"first pass, cold calendar caches: {cold:7.1f} us per chart = {1e6 / cold:7.0f} charts/s")


if __name__ == "__main__":
    main()
