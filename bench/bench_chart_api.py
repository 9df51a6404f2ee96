"""Speed and memory of the chart API: from_birth, flow, to_dict, and bytes per kept chart.

    .venv/bin/python bench/bench_chart_api.py

Over 2,000 random births in Shanghai (1900-2080), after one pass that warms the
calendar caches and the engine's shared star records, reports the median over rounds
of the per-chart time of:
- Chart.from_birth;
- Chart.from_birth followed by flow(at) down to the hourly layer;
- to_dict() of a made chart, in every script (the default) and in one language (as the
  command's --json gives it), and to_dict() plus json.dumps as the command prints it;
and the bytes one kept Chart holds: tracemalloc's growth while 2,000 charts are made
and kept, divided by 2,000, then again once their palace records are read (shared data
such as the engine, the names and the star records is already allocated and not
counted; tracemalloc sees Python's allocations, not the native chart's).
"""
import json
import random
import statistics
import time
import tracemalloc
from datetime import datetime, timedelta

from kaldra.ziwei.chart import Chart

ZONE = "Asia/Shanghai"
BIRTHS = 2000
ROUNDS = 7
FLOW_AT = datetime(2100, 6, 1, 12)


def random_births(rng: random.Random) -> list[tuple[datetime, str]]:
    start = datetime(1900, 1, 1)
    span_minutes = int((datetime(2080, 1, 1) - start).total_seconds() // 60)
    return [(start + timedelta(minutes=rng.randrange(span_minutes)), rng.choice(("male", "female")))
            for _ in range(BIRTHS)]


def median_us(work, items) -> float:
    samples = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for item in items:
            work(item)
        samples.append((time.perf_counter() - start) / len(items) * 1e6)
    return statistics.median(samples)


def from_birth(birth: tuple[datetime, str]) -> Chart:
    return Chart.from_birth(birth[0], birth[1], tz=ZONE)


def main() -> None:
    births = random_births(random.Random(20261215))
    charts = [from_birth(birth) for birth in births]  # warms every cache
    for chart in charts[:50]:
        chart.to_dict()
        chart.flow(FLOW_AT)
    print(f"{BIRTHS} random births in {ZONE}, medians of {ROUNDS} rounds")
    print(f"Chart.from_birth:              {median_us(from_birth, births):7.1f} us")
    print(f"from_birth + flow(at):         {median_us(lambda birth: from_birth(birth).flow(FLOW_AT), births):7.1f} us")
    print(f"to_dict():                     {median_us(Chart.to_dict, charts):7.1f} us")
    print(f"to_dict('zh'):                 {median_us(lambda chart: chart.to_dict('zh'), charts):7.1f} us")
    print(f"to_dict('zh') + json.dumps:    "
          f"{median_us(lambda chart: json.dumps(chart.to_dict('zh'), ensure_ascii=False), charts):7.1f} us")
    print(f"  the same, indented:          "
          f"{median_us(lambda chart: json.dumps(chart.to_dict('zh'), ensure_ascii=False, indent=2), charts):7.1f} us")
    del charts
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    kept = [from_birth(birth) for birth in births]
    made = tracemalloc.get_traced_memory()[0]
    for chart in kept:
        chart.palaces  # noqa: B018 - builds the palace records
    read = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    print(f"bytes per kept Chart, made:    {(made - before) / len(kept):7.0f} B")
    print(f"  and with its palaces read:   {(read - before) / len(kept):7.0f} B")
    print(f"  (Python allocations traced over {len(kept)} charts; the native chart's own are not traced)")


if __name__ == "__main__":
    main()
