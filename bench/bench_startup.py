"""Start-up of the command line: one board, wall time and peak memory, and where it goes.

    .venv/bin/python bench/bench_startup.py [RUNS]

Runs ``python -m kaldra.ziwei chart 1990-05-17T14:30 --tz Asia/Shanghai --gender female``
RUNS times (default 21), each in a fresh interpreter with warm caches (one run first
fills the user cache), and a bare ``python -c pass`` as many times, alternating. Prints
the min, median and max wall time of each, the board's largest peak resident set, and
the costliest imports of one run by ``-X importtime`` (microseconds, self and with what
they import; that run is slower than the others, the tool adds its own cost).
"""
import os
import statistics
import subprocess
import sys
import time

BOARD = [sys.executable, "-m", "kaldra.ziwei", "chart", "1990-05-17T14:30", "--tz", "Asia/Shanghai",
         "--gender", "female"]
BARE = [sys.executable, "-c", "pass"]
IMPORTS_SHOWN = 15


def run(command: list[str]) -> tuple[float, int]:
    """Wall seconds and peak resident set (KiB) of one run of ``command``."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise SystemExit(f"{' '.join(command)} exited with {code}")
    return wall, usage.ru_maxrss


def spread(walls: list[float]) -> str:
    return f"min {min(walls) * 1e3:6.1f}  median {statistics.median(walls) * 1e3:6.1f}  max {max(walls) * 1e3:6.1f} ms"


def costliest_imports() -> list[str]:
    result = subprocess.run([BOARD[0], "-X", "importtime", *BOARD[1:]], capture_output=True, text=True, check=True)
    rows = []
    for line in result.stderr.splitlines():
        if line.startswith("import time:") and "|" in line and "self" not in line:
            own, total, name = (part.strip() for part in line.removeprefix("import time:").split("|"))
            rows.append((int(total), int(own), name))
    return [f"{total:8d} {own:8d}  {name}" for total, own, name in sorted(rows, reverse=True)[:IMPORTS_SHOWN]]


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 21
    run(BOARD)  # fills the user cache: compiled catalog, parsed names
    boards, bares, peaks = [], [], []
    for _ in range(runs):
        wall, peak = run(BOARD)
        boards.append(wall)
        peaks.append(peak)
        bares.append(run(BARE)[0])
    print(f"one board, {runs} runs: {spread(boards)}; peak {max(peaks) / 1024:.1f} MiB")
    print(f"python -c pass:       {spread(bares)}")
    print("imports of one run (us): cumulative, self, module")
    print("\n".join(costliest_imports()))


if __name__ == "__main__":
    main()
