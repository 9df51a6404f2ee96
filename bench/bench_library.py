"""Speed of the chart library: saving, importing, searching and exporting.

    .venv/bin/python bench/bench_library.py [--entries N] [--database URL]

Without --database it works on a new SQLite file in a temporary folder; a PostgreSQL URL
must name an empty database. It reports entries per second for an import of N random
births (one transaction) and for N/10 single adds (one transaction each), the median time
of each search below over the N entries, and the time of a full export.
"""
import argparse
import json
import random
import statistics
import tempfile
import time
from datetime import datetime, timedelta
from pathlib import Path

from kaldra.ziwei.library import Library

SEARCHES = ("", "紫微@命宫", "tag:family", "hua:忌@夫妻 gender:female", "pattern:机月同梁",
            "year:1960..1979 bureau:water sort:name", "-tag:family star:天机@迁移")
ROUNDS = 9


def birth(rng: random.Random) -> dict[str, str]:
    moment = datetime(1930, 1, 1) + timedelta(minutes=rng.randrange(90 * 365 * 24 * 60))
    # With its offset: a random local time may fall in a clock change.
    return {"birth": moment.strftime("%Y-%m-%dT%H:%M+08:00"), "gender": rng.choice(("male", "female"))}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=int, default=2000)
    parser.add_argument("--database")
    arguments = parser.parse_args()
    rng = random.Random(7)
    with tempfile.TemporaryDirectory() as folder:
        library = Library.open(arguments.database or str(Path(folder) / "bench.sqlite3"))
        print(f"library: {library.where}")
        lines = [json.dumps({"uid": f"{number:012x}", "name": f"person {number}", "birth": birth(rng),
                             "tags": ["family"] if number % 3 == 0 else []}) for number in range(arguments.entries)]
        started = time.perf_counter()
        library.import_lines(lines)
        elapsed = time.perf_counter() - started
        print(f"import {arguments.entries} entries: {elapsed:.2f} s, {arguments.entries / elapsed:.0f} entries/s")

        adds = max(1, arguments.entries // 10)
        started = time.perf_counter()
        for number in range(adds):
            library.add(birth(rng), f"added {number}")
        elapsed = time.perf_counter() - started
        print(f"add {adds} entries one by one: {elapsed:.2f} s, {adds / elapsed:.0f} entries/s")

        for query in SEARCHES:
            times = []
            for _ in range(ROUNDS):
                started = time.perf_counter()
                page = library.search(query, limit=50)
                times.append(time.perf_counter() - started)
            print(f"search {query or '(all)'!r}: {page.total} found, median {statistics.median(times) * 1000:.1f} ms")

        started = time.perf_counter()
        exported = sum(1 for _ in library.export())
        print(f"export {exported} entries: {time.perf_counter() - started:.2f} s")
        library.close()


if __name__ == "__main__":
    main()
