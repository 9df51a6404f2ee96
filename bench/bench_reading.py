"""Speed of reading one chart, after it is built.

    .venv/bin/python bench/bench_reading.py [PROFILE.toml]

For random births (charts built beforehand, not timed) it reports, per chart, the median
and the best of several rounds of:
the reading (palace views, the 48 flights, relations and borrowed stars of every palace),
the twelve ji chains, the patterns, the Markdown summary, and all of them together, and the
reading as the API answers it (`reading_dict` in one language, patterns included), each on
a fresh chart so no cache of an earlier step helps. Times are CPU time of this process, so
other work on a shared machine disturbs them less. Timelines are flows of target moments
and are measured apart: the decades, then one year and one month flow.
"""
import random
import statistics
import sys
import time
from datetime import datetime, timedelta

from kaldra.ziwei import Chart, default_profile_path
from kaldra.ziwei.reading import timeline
from kaldra.ziwei.reading.chains import chains_of
from kaldra.ziwei.reading.export import reading_dict
from kaldra.ziwei.reading.patterns import find_patterns
from kaldra.ziwei.reading.read import reading_of
from kaldra.ziwei.reading.summary import summary_of

BIRTHS = 300
ROUNDS = 7
ZONE = "Asia/Shanghai"


def random_births(rng: random.Random) -> list[tuple[datetime, str]]:
    start = datetime(1930, 1, 1)
    return [(start + timedelta(minutes=rng.randrange(90 * 365 * 24 * 60)), rng.choice(("male", "female")))
            for _ in range(BIRTHS)]


def read_palaces(chart: Chart) -> None:
    reading = reading_of(chart)
    for palace in reading.palaces():
        palace.flights, palace.square, palace.neighbours, palace.borrowed  # noqa: B018


def all_of_it(chart: Chart) -> None:
    read_palaces(chart)
    chains_of(chart)
    summary_of(chart)  # finds the patterns too


STEPS = {
    "palaces, flights, relations": read_palaces,
    "chains (12, ji)": lambda chart: chains_of(chart),
    "patterns": lambda chart: find_patterns(chart),
    "summary (Markdown, with patterns)": lambda chart: summary_of(chart),
    "all of the above": all_of_it,
    "reading_dict('zh'), the API's reading": lambda chart: reading_dict(reading_of(chart), "zh"),
    "decades": lambda chart: timeline.decades(chart),
}


def best_us(step, births: list[tuple[datetime, str]], profile: str) -> tuple[float, float]:
    """Median and best of the rounds, in microseconds per chart."""
    samples = []
    for _ in range(ROUNDS):
        charts = [Chart.from_birth(when, gender, tz=ZONE, profile=profile) for when, gender in births]
        start = time.process_time()
        for chart in charts:
            step(chart)
        samples.append((time.process_time() - start) / len(charts) * 1e6)
    return statistics.median(samples), min(samples)


def main() -> None:
    profile = sys.argv[1] if len(sys.argv) > 1 else str(default_profile_path())
    births = random_births(random.Random(20261215))
    all_of_it(Chart.from_birth(*births[0], tz=ZONE, profile=profile))  # load the pattern file once
    print(f"profile: {profile}, {BIRTHS} random births in {ZONE}, {ROUNDS} rounds, per chart")
    print(f"  {'':36s} {'median':>8s}    {'best':>8s}")
    for label, step in STEPS.items():
        median, best = best_us(step, births, profile)
        print(f"  {label:36s} {median:8.1f} us {best:8.1f} us")
    chart = Chart.from_birth(*births[0], tz=ZONE, profile=profile)
    year = chart.birth.lunar_date.year + 30
    timeline.months(chart, year + 1)  # loads the calendar library, which the timed call should not pay for
    for label, step in {"one year flow (years of a decade / 10)": lambda: timeline.years(chart, 3),
                        "one month flow (months of a year / 12)": lambda: timeline.months(chart, year)}.items():
        start = time.process_time()
        step()
        share = 10 if "year" in label.split()[1] else 12
        print(f"  {label:36s} {(time.process_time() - start) / share * 1e6:8.1f} us")


if __name__ == "__main__":
    main()
