"""Load on `kaldra-ziwei serve`, measured with wrk: chart requests for varied births, against
a server this script starts on a free loopback port and stops when the run is over.

    .venv/bin/python bench/bench_web.py [--seconds 10] [--connections 20 1] [--workers N] [--flow] [--gzip] [--cheap]

wrk (Debian's package) runs from a Lua script that picks each request's birth among
BIRTHS different ones (with --flow, the flow of a moment too; with --gzip, the client
asks for gzip). For each connection count it prints requests per second, the p50 and
p99 latency, the errors (socket errors and answers other than 200) and the CPU time per
request of the server (all its processes, from /proc) and of wrk: on a shared machine
the figures that move least with the load of others. With --cheap, one more client asks
for /api/meta every 50 ms during each run, and its p50 and slowest answer are printed: a
cheap request while the charts queue.
"""
import argparse
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime, timedelta
from urllib.parse import urlencode

BIRTHS = 2000
THREADS = 2  # wrk's own threads: one a core of this machine

# wrk calls request() for each request of a thread and done() once with every thread's figures.
SCRIPT = """
local paths = {%(paths)s}
local count = #paths
local next_path = 0
local headers = {%(headers)s}

function setup(thread)
  thread:set("offset", math.random(count))
end

function init(args)
  next_path = offset or 0
end

function request()
  next_path = next_path %% count + 1
  return wrk.format("GET", paths[next_path], headers)
end

function done(summary, latency, requests)
  local errors = summary.errors
  io.write(string.format('{"requests": %%d, "seconds": %%.3f, "p50_us": %%d, "p99_us": %%d, '
    .. '"socket_errors": %%d, "bad_status": %%d}\\n', summary.requests, summary.duration / 1e6,
    latency:percentile(50), latency:percentile(99),
    errors.connect + errors.read + errors.write + errors.timeout, errors.status))
end
"""


def paths(flow: bool) -> list[str]:
    """Births one day and 37 minutes apart, so that no two requests are alike."""
    first = datetime(1950, 1, 1, 0, 5)
    births = [first + timedelta(days=index, minutes=37 * index) for index in range(BIRTHS)]
    return ["/api/chart?" + urlencode({"birth": birth.isoformat(timespec="minutes"), "tz": "Asia/Shanghai",
                                       "gender": ("male", "female")[index % 2]}
                                      | ({"at": "2025-06-01T12:00"} if flow else {}))
            for index, birth in enumerate(births)]


def lua(flow: bool, gzip: bool) -> str:
    headers = '["Accept-Encoding"] = "gzip"' if gzip else ""
    return SCRIPT % {"paths": ",\n".join(json.dumps(path) for path in paths(flow)), "headers": headers}


def start_server(workers: int | None) -> tuple[subprocess.Popen[str], str]:
    command = [sys.executable, "-m", "kaldra.ziwei", "serve", "--port", "0"]
    if workers is not None:
        command += ["--workers", str(workers)]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    assert process.stdout is not None
    line = process.stdout.readline()
    if not line.startswith("kaldra-ziwei: serving on "):
        process.kill()
        raise SystemExit(f"the server did not start: {line!r}")
    return process, line.split()[3].rstrip("/")


def server_cpu(pid: int) -> float:
    """CPU seconds used so far by process ``pid`` and every process under it."""
    ticks = 0
    pending = [pid]
    while pending:
        process = pending.pop()
        try:
            with open(f"/proc/{process}/stat", encoding="ascii") as file:
                fields = file.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])  # utime, stime
            for task in os.listdir(f"/proc/{process}/task"):
                with open(f"/proc/{process}/task/{task}/children", encoding="ascii") as file:
                    pending += [int(child) for child in file.read().split()]
        except FileNotFoundError:  # ended meanwhile
            continue
    return ticks / os.sysconf("SC_CLK_TCK")


def run_wrk(base: str, script: str, connections: int, seconds: int) -> dict[str, float]:
    command = ["wrk", f"--threads={min(THREADS, connections)}", f"--connections={connections}",
               f"--duration={seconds}s", "--timeout=10s", f"--script={script}", base]
    with tempfile.TemporaryFile("w+") as output:
        child = subprocess.Popen(command, stdout=output)
        _, status, usage = os.wait4(child.pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit(f"wrk failed: {os.waitstatus_to_exitcode(status)}")
        output.seek(0)
        figures: dict[str, float] = json.loads(output.read().strip().splitlines()[-1])
    figures["wrk_cpu"] = usage.ru_utime + usage.ru_stime
    return figures


class CheapProbe(threading.Thread):
    """Asks for /api/meta on one kept-alive connection every 50 ms until stopped."""

    def __init__(self, base: str):
        super().__init__(daemon=True)
        self.address = base.removeprefix("http://").rstrip("/")
        self.latencies: list[float] = []
        self.stopped = threading.Event()

    def run(self) -> None:
        connection = http.client.HTTPConnection(self.address, timeout=30)
        while not self.stopped.wait(0.05):
            started = time.monotonic()
            connection.request("GET", "/api/meta")
            answer = connection.getresponse()
            answer.read()
            if answer.status != 200:
                raise SystemExit(f"/api/meta answered {answer.status}")
            self.latencies.append(time.monotonic() - started)
        connection.close()

    def summary(self) -> str:
        self.stopped.set()
        self.join()
        ordered = sorted(self.latencies) or [0.0]
        return (f"; /api/meta meanwhile: p50 {1000 * ordered[len(ordered) // 2]:.1f} ms, "
                f"slowest {1000 * ordered[-1]:.1f} ms")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=int, default=10, help="length of each wrk run")
    parser.add_argument("--connections", type=int, nargs="+", default=[20, 1])
    parser.add_argument("--workers", type=int, help="the server's worker processes (default: its own)")
    parser.add_argument("--flow", action="store_true", help="ask for the flow of a moment too")
    parser.add_argument("--gzip", action="store_true", help="ask for gzip answers")
    parser.add_argument("--cheap", action="store_true", help="time /api/meta asked during each run")
    arguments = parser.parse_args()
    if shutil.which("wrk") is None:
        raise SystemExit("wrk is missing: apt-get install wrk")
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "births.lua")
        with open(script, "w", encoding="utf-8") as file:
            file.write(lua(arguments.flow, arguments.gzip))
        process, base = start_server(arguments.workers)
        try:
            what = ("chart+flow" if arguments.flow else "chart") + (", gzip" if arguments.gzip else "")
            for connections in arguments.connections:
                cpu = server_cpu(process.pid)
                probe = CheapProbe(base) if arguments.cheap else None
                if probe is not None:
                    probe.start()
                figures = run_wrk(base, script, connections, arguments.seconds)
                cpu = server_cpu(process.pid) - cpu
                cheap = probe.summary() if probe is not None else ""
                print(f"{what}, {connections} connections, {arguments.seconds} s: "
                      f"{figures['requests'] / figures['seconds']:.0f} requests/s, "
                      f"p50 {figures['p50_us'] / 1000:.1f} ms, p99 {figures['p99_us'] / 1000:.1f} ms, "
                      f"{figures['socket_errors']:.0f} socket errors, {figures['bad_status']:.0f} not 200, "
                      f"CPU a request: server {1000 * cpu / max(1, figures['requests']):.2f} ms, "
                      f"wrk {1000 * figures['wrk_cpu'] / max(1, figures['requests']):.2f} ms{cheap}",
                      flush=True)
        finally:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=30)


if __name__ == "__main__":
    main()
