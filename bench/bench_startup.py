"""Start-up of the command line: one board, wall time and peak memory, and where it goes.

    .venv/bin/python bench/bench_startup.py [RUNS]

Runs ``python -m kaldra.ziwei chart 1990-05-17T14:30 --tz Asia/Shanghai --gender female``
RUNS times (default 21), each in a fresh interpreter with warm caches (one run first
fills the user cache and the bytecode caches, even where PYTHONDONTWRITEBYTECODE is set),
and a bare ``python -c pass`` as many times, alternating. Prints the min, median and max
wall and CPU time of each, the median ratio of the board's CPU time to the bare start's,
the board's largest peak resident set, and the costliest imports of one run by
``-X importtime`` (microseconds, self and with what they import; that run is slower than
the others, the tool adds its own cost).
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
# A user's interpreter keeps the compiled bytecode of the package; so does every run here.
ENVIRONMENT = {name: value for name, value in os.environ.items() if name != "PYTHONDONTWRITEBYTECODE"}


def run(command: list[str]) -> tuple[float, float, int]:
    """Wall and CPU seconds and peak resident set (KiB) of one run of ``command``."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENVIRONMENT)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise SystemExit(f"{' '.join(command)} exited with {code}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def spread(seconds: list[float]) -> str:
    return (f"min {min(seconds) * 1e3:6.1f}  median {statistics.median(seconds) * 1e3:6.1f}  "
            f"max {max(seconds) * 1e3:6.1f} ms")


def costliest_imports() -> list[str]:
    result = subprocess.run([BOARD[0], "-X", "importtime", *BOARD[1:]], capture_output=True, text=True, check=True,
                            env=ENVIRONMENT)
    rows = []
    for line in result.stderr.splitlines():
        if line.startswith("import time:") and "|" in line and "self" not in line:
            own, total, name = (part.strip() for part in line.removeprefix("import time:").split("|"))
            rows.append((int(total), int(own), name))
    return [f"{total:8d} {own:8d}  {name}" for total, own, name in sorted(rows, reverse=True)[:IMPORTS_SHOWN]]


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 21
    run(BOARD)  # fills the caches: compiled catalog, parsed names, bytecode
    board_walls, board_cpus, bare_walls, bare_cpus, peaks = [], [], [], [], []
    for _ in range(runs):
        wall, cpu, peak = run(BOARD)
        board_walls.append(wall)
        board_cpus.append(cpu)
        peaks.append(peak)
        wall, cpu, _ = run(BARE)
        bare_walls.append(wall)
        bare_cpus.append(cpu)
    ratios = [board / max(bare, 1e-6) for board, bare in zip(board_cpus, bare_cpus)]
    print(f"one board, {runs} runs: wall {spread(board_walls)}; peak {max(peaks) / 1024:.1f} MiB")
    print(f"                      cpu  {spread(board_cpus)}")
    print(f"python -c pass:       wall {spread(bare_walls)}")
    print(f"                      cpu  {spread(bare_cpus)}")
    print(f"board / bare, pair by pair: cpu median {statistics.median(ratios):.2f}, "
          f"wall median {statistics.median(b / a for b, a in zip(board_walls, bare_walls)):.2f}")
    print("imports of one run (us): cumulative, self, module")
    print("\n".join(costliest_imports()))


if __name__ == "__main__":
    main()
