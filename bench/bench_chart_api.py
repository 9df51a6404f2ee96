"""Speed and memory of the chart API beside the native engine: from_birth, flow, the
chart as JSON, and bytes per kept chart.

    .venv/bin/python bench/bench_chart_api.py

Over 2,000 random births in Shanghai (1900-2080), after one pass that warms the calendar
caches, the engine's shared star records and the JSON fragments, each round times every
path once over all births, interleaved, so that a machine busy with other work slows all
of them alike; the figures are medians over rounds of CPU time per chart:
- the native create_chart alone, from facts already worked out (the baseline), and the
  engine's whole civil birth: chart_moment (the calendar facts, counted by the engine)
  then create_chart;
- Chart.from_birth, and from_birth followed by flow(at) down to the hourly layer, and by
  near_boundaries (less from_birth: the near-boundary check of a new chart);
- the chart as JSON in one language and in every script: Chart.to_json of a new chart
  (its near-boundary check included) and of a kept one, and to_dict + json.dumps as
  before to_json; and the JSON of a new chart less its from_birth;
each also as a multiple of the baseline. Then the bytes one kept Chart holds: tracemalloc's
growth while 2,000 charts are made and kept, divided by 2,000, then again once their
palace records are read (shared data is already allocated and not counted; tracemalloc
sees Python's allocations, not the native chart's).
"""
import json
import random
import statistics
import time
import tracemalloc
from collections.abc import Callable
from datetime import datetime, timedelta

from kaldra.ziwei.calendar.facts import chart_moment
from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.engine import resolve_engine

ZONE = "Asia/Shanghai"
BIRTHS = 2000
ROUNDS = 7
FLOW_AT = datetime(2100, 6, 1, 12)


def random_births(rng: random.Random) -> list[tuple[datetime, str]]:
    start = datetime(1900, 1, 1)
    span_minutes = int((datetime(2080, 1, 1) - start).total_seconds() // 60)
    births = []
    while len(births) < BIRTHS:
        birth = (start + timedelta(minutes=rng.randrange(span_minutes)), rng.choice(("male", "female")))
        try:
            from_birth(birth)
        except ValueError:  # a wall time that a clock change skipped or repeated
            continue
        births.append(birth)
    return births


def from_birth(birth: tuple[datetime, str]) -> Chart:
    return Chart.from_birth(birth[0], birth[1], tz=ZONE)


def per_chart_us(work: Callable[[object], object], items: list) -> float:
    start = time.process_time()
    for item in items:
        work(item)
    return (time.process_time() - start) / len(items) * 1e6


def main() -> None:
    births = random_births(random.Random(20261215))
    engine = resolve_engine(None, {})
    moments = [chart_moment(when, tz=ZONE) for when, _ in births]
    engine_calls = [(moment, gender) for moment, (_, gender) in zip(moments, births, strict=True)]
    modes = (2, 0, 1, 1, 1)  # the default chart options' codes
    kept = [from_birth(birth) for birth in births]
    for chart in kept:  # warms the JSON fragments and settles each chart's near boundaries
        chart.to_json("zh"), chart.to_json(None), chart.to_dict("zh")
    paths: dict[str, Callable[[], float]] = {
        "native create_chart (baseline)": lambda: per_chart_us(
            lambda call: engine.create_chart(call[0], call[1], modes), engine_calls),
        "chart_moment + create_chart": lambda: per_chart_us(
            lambda birth: engine.create_chart(chart_moment(birth[0], tz=ZONE), birth[1], modes), births),
        "Chart.from_birth": lambda: per_chart_us(from_birth, births),
        "from_birth + flow(at)": lambda: per_chart_us(lambda birth: from_birth(birth).flow(FLOW_AT), births),
        "from_birth + near_boundaries": lambda: per_chart_us(lambda birth: from_birth(birth).near_boundaries, births),
        "to_json('zh') of a new chart": lambda: per_chart_us(lambda birth: from_birth(birth).to_json("zh"), births),
        "to_json('zh') of a kept chart": lambda: per_chart_us(lambda chart: chart.to_json("zh"), kept),
        "to_json() of a kept chart": lambda: per_chart_us(lambda chart: chart.to_json(), kept),
        "to_dict('zh') + json.dumps, kept": lambda: per_chart_us(
            lambda chart: json.dumps(chart.to_dict("zh"), ensure_ascii=False, separators=(",", ":")), kept),
    }
    samples: dict[str, list[float]] = {name: [] for name in paths}
    for _ in range(ROUNDS):
        for name, measure in paths.items():
            samples[name].append(measure())
    medians = {name: statistics.median(values) for name, values in samples.items()}
    baseline = medians["native create_chart (baseline)"]
    print(f"{BIRTHS} random births in {ZONE}, medians of {ROUNDS} interleaved rounds, CPU time per chart")
    for name, median in medians.items():
        print(f"{name:36} {median:8.1f} us  {median / baseline:5.1f} x")
    near = medians["from_birth + near_boundaries"] - medians["Chart.from_birth"]
    print(f"{'  near_boundaries of a new chart':36} {near:8.1f} us  {near / baseline:5.1f} x  (from_birth + near_boundaries, less from_birth)")
    alone = medians["to_json('zh') of a new chart"] - medians["Chart.from_birth"]
    print(f"{'  to_json of a new chart alone':36} {alone:8.1f} us  {alone / baseline:5.1f} x"
          "  (to_json of a new chart, less from_birth: its near boundaries and header read included)")
    del kept
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    kept = [from_birth(birth) for birth in births]
    made = tracemalloc.get_traced_memory()[0]
    for chart in kept:
        chart.palaces  # noqa: B018 - builds the palace records
    read = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    print(f"bytes per kept Chart, made:          {(made - before) / len(kept):8.0f} B")
    print(f"  and with its palaces read:         {(read - before) / len(kept):8.0f} B")
    print(f"  (Python allocations traced over {len(kept)} charts; the native chart's own are not traced)")


if __name__ == "__main__":
    main()
