"""Load runs against a real server, each bounded in time: slow clients are cut off while
others are answered, and a crowd of clients is answered with a bounded latency while the
cheap requests are answered between their charts."""
import asyncio
import time
from urllib.parse import urlencode

import pytest

from serving import Connection, serving

pytestmark = pytest.mark.plain_only

REQUEST_TIMEOUT = 2  # the server's --request-timeout in these runs, seconds
SLOW_CLIENTS = 250
CLIENTS = 200
RUN_BOUND = 45  # seconds a run may take before it counts as hung
P99_BOUND = 5.0  # seconds, for the crowd's chart requests
CHEAP_BOUND = 2.0  # seconds, for a cheap request while the crowd's charts wait
CHEAP_PATHS = ("/api/meta", "/static/main.js")


def test_slow_and_silent_clients_are_cut_off_while_others_are_answered():
    with serving("--workers", "2", "--request-timeout", str(REQUEST_TIMEOUT)) as port:
        silent, trickling, answered = asyncio.run(asyncio.wait_for(_slow_clients(port), RUN_BOUND))
    assert silent == [b""] * (SLOW_CLIENTS // 2)
    # A half-sent head is told why; a reset in between is the client's own late byte.
    assert all(answer is None or answer.startswith(b"HTTP/1.1 408 ") for answer in trickling)
    assert trickling.count(None) < len(trickling) // 2
    assert answered == [200, 200]


async def _slow_clients(port: int) -> tuple[list[bytes], list[bytes | None], list[int]]:
    """What the slow connections got before the server ended them, and the statuses of a
    normal client's requests meanwhile and once they are gone."""
    connections = [await asyncio.open_connection("127.0.0.1", port) for _ in range(SLOW_CLIENTS)]
    half = SLOW_CLIENTS // 2
    endings = asyncio.gather(*(_silence(reader) for reader, _ in connections[:half]),
                             *(_trickle(reader, writer) for reader, writer in connections[half:]))
    await asyncio.sleep(REQUEST_TIMEOUT / 2)
    client = await Connection.open(port)
    answered = [(await client.ask("/api/meta"))[0]]
    ended = await asyncio.wait_for(endings, REQUEST_TIMEOUT + 10)
    answered.append((await client.ask("/api/meta"))[0])
    client.close()
    for _, writer in connections:
        writer.close()
    return ended[:half], ended[half:], answered


async def _silence(reader: asyncio.StreamReader) -> bytes:
    return await reader.read()


async def _trickle(reader: asyncio.StreamReader, writer: asyncio.StreamWriter) -> bytes | None:
    """Sends a request's head a byte at a time until the server answers or closes."""

    async def send() -> None:
        for byte in b"GET /api/meta HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"." * 1000:
            writer.write(bytes([byte]))
            await asyncio.sleep(0.2)

    sending = asyncio.create_task(send())
    try:
        return await reader.read(1000)
    except ConnectionResetError:
        return None
    finally:
        sending.cancel()


def test_a_crowd_is_answered_in_bounded_time_and_cheap_requests_between_its_charts():
    with serving("--workers", "2") as port:
        statuses, latencies, cheap = asyncio.run(asyncio.wait_for(crowd(port, CLIENTS), RUN_BOUND))
    assert set(statuses) == {200} and len(statuses) == 2 * CLIENTS
    assert _p99(latencies) <= P99_BOUND
    assert cheap and max(cheap) <= CHEAP_BOUND


def _p99(latencies: list[float]) -> float:
    return sorted(latencies)[int(0.99 * (len(latencies) - 1))]


async def crowd(port: int, clients: int) -> tuple[list[int], list[float], list[float]]:
    """``clients`` connections at once, each asking for the chart and the page's view of a
    birth of its own; meanwhile one more asks for the cheap paths again and again. The
    statuses and latencies of the crowd's requests, and the latencies of the cheap ones."""
    connections = await asyncio.gather(*(Connection.open(port) for _ in range(clients)))
    done = asyncio.Event()
    prober = asyncio.create_task(_probe(await Connection.open(port), done))
    answers = await asyncio.gather(*(_charts(connection, index) for index, connection in enumerate(connections)))
    done.set()
    cheap = await prober
    for connection in connections:
        connection.close()
    return ([status for pair in answers for status, _ in pair], [latency for pair in answers for _, latency in pair],
            cheap)


async def _charts(connection: Connection, index: int) -> list[tuple[int, float]]:
    birth = {"birth": f"{1950 + index % 60}-{1 + index % 12:02}-{1 + index % 28:02}T{index % 24:02}:17",
             "tz": "Asia/Shanghai", "gender": ("male", "female")[index % 2]}
    answers = []
    for path in ("/api/chart?" + urlencode(birth), "/api/view?" + urlencode(birth)):
        started = time.monotonic()
        status, _, _ = await connection.ask(path)
        answers.append((status, time.monotonic() - started))
    return answers


async def _probe(connection: Connection, done: asyncio.Event) -> list[float]:
    latencies = []
    while not done.is_set():
        for path in CHEAP_PATHS:
            started = time.monotonic()
            status, _, _ = await connection.ask(path)
            assert status == 200
            latencies.append(time.monotonic() - started)
        await asyncio.sleep(0.05)
    connection.close()
    return latencies
