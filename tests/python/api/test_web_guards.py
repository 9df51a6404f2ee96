"""What a real server does with requests that go wrong: a failure is one JSON line on a
connection that stays open, a half-sent or silent request is cut off, connections beyond
the bound are refused, a Host of another name is refused, and chart work is bounded."""
import asyncio
import time
from urllib.parse import urlencode

import pytest

from kaldra.ziwei.cli import main
from kaldra.ziwei.cli import serve as command
from kaldra.ziwei.web import connections, work
from serving import Connection, serving

BIRTH = urlencode({"birth": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female"})

# A server whose zone list fails as no handler expects: a failure of the server's own.
FAILING = """
import sys
from kaldra.ziwei.cli import main
from kaldra.ziwei.web import api

def failing():
    raise RuntimeError("failing on purpose")

api._zones = failing
sys.exit(main(["serve", "--port", "0", "--workers", "1"]))
"""


def _run(coroutine, bound=30):
    return asyncio.run(asyncio.wait_for(coroutine, bound))


def test_a_failure_or_bad_input_leaves_the_kept_alive_connection_usable(tmp_path):
    script = tmp_path / "failing.py"
    script.write_text(FAILING)

    async def asked(port):
        connection = await Connection.open(port)
        answers = [await connection.ask(path) for path in
                   ("/api/zones", "/api/meta", "/api/chart?" + BIRTH.replace("Asia%2FShanghai", "Asia"), "/api/meta")]
        connection.close()
        return [(status, body) for status, _, body in answers]

    with serving(script=str(script)) as port:
        answers = _run(asked(port))
    assert answers[0] == (500, b'{"error": "internal error"}')
    assert [status for status, _ in answers[1:]] == [200, 422, 200]
    assert b"unknown time zone 'Asia'" in answers[2][1]


@pytest.mark.parametrize("port", ["70000", "-1", "http"])
def test_a_port_out_of_range_is_an_argument_error(capsys, port):
    assert main(["serve", "--port", port]) == 2
    assert capsys.readouterr().err == (f"kaldra-ziwei: error: argument --port: a port is a number from 0 through "
                                       f"65535, got {port!r}\n")


@pytest.mark.parametrize(("option", "value"), [
    ("--request-timeout", "0"), ("--request-timeout", "nan"), ("--request-timeout", "inf"),
    ("--max-connections", "0"), ("--queue", "-3"), ("--queue", "many"),
])
def test_bounds_must_be_positive(capsys, option, value):
    assert main(["serve", "--port", "0", option, value]) == 2
    expected = f"kaldra-ziwei: error: argument {option}: expected a number above 0, got {value!r}\n"
    assert capsys.readouterr().err == expected


def test_the_commands_defaults_are_the_servers():
    """The command names them without loading the web stack."""
    assert (command.REQUEST_TIMEOUT, command.MAX_CONNECTIONS, command.WAITING) == (
        connections.REQUEST_TIMEOUT, connections.MAX_CONNECTIONS, work.WAITING)


def test_a_slow_request_is_cut_off_and_a_silent_connection_closed():
    async def cut_off(port):
        started = time.monotonic()
        slow_reader, slow = await asyncio.open_connection("127.0.0.1", port)
        silent_reader, _ = await asyncio.open_connection("127.0.0.1", port)
        slow.write(b"GET /api/meta HTTP/1.1\r\nHo")
        answers = await asyncio.gather(slow_reader.read(), silent_reader.read())
        return answers, time.monotonic() - started

    with serving("--workers", "1", "--request-timeout", "1") as port:
        (slow, silent), took = _run(cut_off(port))
    assert slow.startswith(b"HTTP/1.1 408 Request Timeout\r\n")
    assert slow.endswith(b'{"error": "the request took too long to arrive"}')
    assert silent == b"" and 1 <= took < 10


def test_a_kept_alive_connection_has_the_same_time_for_its_next_request():
    async def second_request_cut_off(port):
        connection = await Connection.open(port)
        first, _, _ = await connection.ask("/api/meta")
        connection.writer.write(b"GET /api/meta HTTP/1.1\r\n")  # then nothing more
        return first, await connection.reader.read()

    with serving("--workers", "1", "--request-timeout", "1") as port:
        first, rest = _run(second_request_cut_off(port))
    assert first == 200 and rest.startswith(b"HTTP/1.1 408 ")


def test_connections_beyond_the_bound_are_refused_at_once():
    async def crowd(port):
        held = [await Connection.open(port) for _ in range(3)]
        assert [(await connection.ask("/api/meta"))[0] for connection in held] == [200] * 3
        reader, _ = await asyncio.open_connection("127.0.0.1", port)
        refused = await reader.read()
        held.pop().close()
        await asyncio.sleep(0.2)
        again = await Connection.open(port)
        return refused, (await again.ask("/api/meta"))[0]

    with serving("--workers", "1", "--max-connections", "3") as port:
        refused, again = _run(crowd(port))
    assert refused.startswith(b"HTTP/1.1 503 Service Unavailable\r\n") and b"\r\nretry-after: 1\r\n" in refused
    assert refused.endswith(b'{"error": "the server has too many connections: try again shortly"}')
    assert again == 200


@pytest.mark.parametrize(("request_head", "status", "message"), [
    (b"GET /api/meta HTTP/1.1\r\nHost: evil.example\r\n\r\n", 400, b"does not answer to the host 'evil.example'"),
    (b"GET /api/meta HTTP/1.0\r\n\r\n", 400, b"the request has no Host header"),
    (b"GET /api/meta HTTP/1.1\r\nHost: charts.example:8000\r\n\r\n", 200, b'"profiles"'),
    (b"NOT HTTP\r\n\r\n", 400, b'{"error": "the request is not valid HTTP"}'),
])
def test_requests_of_other_hosts_or_no_http_are_400(request_head, status, message):
    async def asked(port):
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        writer.write(request_head)
        answer = await reader.readuntil(b"\r\n\r\n")
        answer += await reader.read(4096)
        writer.close()
        return answer

    with serving("--workers", "1", "--allow-host", "charts.example") as port:
        answer = _run(asked(port))
    assert answer.startswith(f"HTTP/1.1 {status} ".encode()) and message in answer


def test_jobs_beyond_the_queue_are_refused():
    """One job runs, one waits, the third is refused; a refused job takes no place."""
    import threading

    release = threading.Event()

    async def queued():
        jobs = work.Jobs(threads=1, waiting=1)
        # Bounded, and released whatever happens: a job left blocked would hold the
        # interpreter's exit, which joins the executor's threads.
        running = asyncio.ensure_future(jobs.run(lambda: release.wait(20)))
        waiting = asyncio.ensure_future(jobs.run(lambda: "second"))
        try:
            await asyncio.sleep(0.05)
            with pytest.raises(work.Busy):
                await jobs.run(lambda: "third")
        finally:
            release.set()
        return await running, await waiting, await jobs.run(lambda: "after")

    assert _run(queued()) == (True, "second", "after")
