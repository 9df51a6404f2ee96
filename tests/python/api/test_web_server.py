"""The server around the application: TCP_NODELAY on every connection, worker processes
sharing one port that all stop together, and gzip for large answers a client accepts."""
import asyncio
import gc
import gzip
import os
import signal
import socket
import time
from urllib.request import Request, urlopen

import pytest
from fastapi.testclient import TestClient

from kaldra.ziwei.cli import main
from kaldra.ziwei.web.server import COLLECT_EVERY, GZIP_MINIMUM, application, listeners
from serving import start_server

BIRTH = {"birth": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female"}


def test_every_connection_has_nodelay():
    """asyncio sets TCP_NODELAY only on sockets made as TCP by name; without it each answer
    after the first on a kept-alive connection waits for the client's delayed ACK."""
    [listener] = listeners("127.0.0.1", 0, 1)
    with listener:
        # The listener's own flag passes to what it accepts, for loops that set none (uvloop sets it too).
        with socket.create_connection(listener.getsockname()[:2]), listener.accept()[0] as accepted:
            assert accepted.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY) != 0
        assert asyncio.run(_nodelay_of_a_connection(listener)) != 0


def test_the_listeners_of_workers_share_one_free_port():
    sockets = listeners("127.0.0.1", 0, 3)
    try:
        assert len({listener.getsockname() for listener in sockets}) == 1
    finally:
        for listener in sockets:
            listener.close()


async def _nodelay_of_a_connection(listener: socket.socket) -> int:
    seen: asyncio.Future[int] = asyncio.get_running_loop().create_future()

    async def accept(_reader: asyncio.StreamReader, writer: asyncio.StreamWriter) -> None:
        seen.set_result(writer.get_extra_info("socket").getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY))
        writer.close()

    server = await asyncio.start_server(accept, sock=listener)
    _, writer = await asyncio.open_connection(*listener.getsockname()[:2])
    nodelay = await asyncio.wait_for(seen, 10)
    writer.close()
    server.close()
    return nodelay


def _workers(pid: int) -> list[int]:
    with open(f"/proc/{pid}/task/{pid}/children", encoding="ascii") as file:
        return [int(child) for child in file.read().split()]


def _answers(base: str) -> bool:
    with urlopen(f"{base}api/meta", timeout=10) as answer:
        return answer.status == 200


def _gone(pid: int) -> bool:
    """Ended: no such process, or one that only waits to be reaped."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as file:
            return file.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM])
def test_workers_share_the_port_and_all_stop_on_a_signal(stop):
    process, base = start_server("--workers", "3")
    try:
        assert all(_answers(base) for _ in range(6))
        workers = _workers(process.pid)
        assert len(workers) == 3
        process.send_signal(stop)
        assert process.wait(timeout=20) == 0
        assert process.stderr.read() == "kaldra-ziwei: stopped\n"
        assert all(_gone(worker) for worker in workers)
    finally:
        process.kill()


def test_workers_never_share_a_port_with_another_server(capsys):
    process, base = start_server("--workers", "2")
    try:
        port = base.rstrip("/").rsplit(":", 1)[1]
        assert main(["serve", "--port", port, "--workers", "2"]) == 2
        assert "Address already in use" in capsys.readouterr().err
    finally:
        process.kill()


def test_a_worker_that_dies_stops_the_server():
    process, base = start_server("--workers", "2")
    try:
        first, second = _workers(process.pid)
        os.kill(first, signal.SIGKILL)
        assert process.wait(timeout=20) == 1
        assert "a worker ended on its own (signal SIGKILL)" in process.stderr.read()
        assert _ends(second)
    finally:
        process.kill()


def test_workers_stop_when_the_serving_process_is_killed():
    process, base = start_server("--workers", "2")
    workers = _workers(process.pid)
    process.kill()
    process.wait(timeout=20)
    assert all(_ends(worker) for worker in workers)


def _ends(pid: int) -> bool:
    deadline = time.monotonic() + 20
    while not _gone(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    return _gone(pid)


def test_one_worker_is_the_serving_process_itself():
    process, base = start_server("--workers", "1")
    try:
        assert _answers(base) and _workers(process.pid) == []
        process.send_signal(signal.SIGTERM)
        assert process.wait(timeout=20) == 0
    finally:
        process.kill()


def test_workers_must_be_at_least_one(capsys):
    assert main(["serve", "--port", "0", "--workers", "0"]) == 2
    assert capsys.readouterr().err == "kaldra-ziwei: error: --workers must be at least 1, got 0\n"


@pytest.fixture(scope="module")
def client():
    with TestClient(application()) as client:
        yield client


@pytest.mark.parametrize(("path", "accept", "compressed"), [
    ("/api/chart", "gzip, deflate", True),
    ("/api/chart", "identity", False),
    ("/api/nowhere", "gzip", False),  # a short answer is sent as it is
])
def test_large_answers_are_gzipped_when_the_client_accepts_it(client, path, accept, compressed):
    answer = client.get(path, params=BIRTH, headers={"accept-encoding": accept})
    assert (answer.headers.get("content-encoding") == "gzip") == compressed
    assert answer.json()  # the client undoes the compression
    assert (len(answer.content) >= GZIP_MINIMUM) == (path == "/api/chart")


def test_a_gzipped_chart_is_much_smaller_on_the_wire():
    process, base = start_server("--workers", "1")
    try:
        query = "birth=1990-05-17T14:30&tz=Asia/Shanghai&gender=female"
        sizes = []
        for accept in ("gzip", "identity"):
            with urlopen(Request(f"{base}api/chart?{query}", headers={"Accept-Encoding": accept}), timeout=10) as answer:
                body = answer.read()
                sizes.append(len(body))
                if accept == "gzip":
                    assert answer.headers["Content-Encoding"] == "gzip" and gzip.decompress(body)
        assert sizes[0] * 4 < sizes[1]
        process.send_signal(signal.SIGTERM)
        assert process.wait(timeout=20) == 0
    finally:
        process.kill()


def test_the_application_collects_cycles_between_requests(monkeypatch):
    """Charts live in reference cycles: the served application frees them every few
    requests, after a request, rather than leaving the collector to free thousands at once
    in the middle of one."""
    collections = []
    with TestClient(application()) as client:
        monkeypatch.setattr(gc, "collect", lambda *_: collections.append(True) or 0)
        for _ in range(2 * COLLECT_EVERY):
            client.get("/api/nowhere")
    assert len(collections) == 2
