"""Running the application: ``kaldra-ziwei serve``.

The server binds its sockets itself, so that the address it prints is the one it
listens on (port 0 picks a free port). Several workers each get a socket of their own on
that port (SO_REUSEPORT: the kernel spreads connections over them), bound before they are
forked from the process that loaded every profile. The first process then only waits:
SIGINT or SIGTERM stops every worker cleanly, and it ends once the last one has.

Each worker bounds its connections and the time a request may take to arrive
(`kaldra.ziwei.web.connections`), and makes its charts in turns (`kaldra.ziwei.web.work`).
"""

from __future__ import annotations

import gc
import os
import signal
import socket
import sys
import threading
import traceback
from collections.abc import Iterable
from typing import NoReturn

import uvicorn
from starlette.middleware.gzip import GZipMiddleware
from starlette.types import ASGIApp, Receive, Scope, Send

from kaldra.ziwei.web.app import create_app
from kaldra.ziwei.web.connections import ConnectionLimits, guarded_protocol
from kaldra.ziwei.web.profiles import Profiles
from kaldra.ziwei.web.work import WAITING

GZIP_MINIMUM = 1024  # bytes of an answer worth compressing
GZIP_LEVEL = 1  # a chart shrinks six-fold, nearly as much as at 9, in a sixth of the time
BACKLOG = 2048  # connections waiting to be accepted, uvicorn's own default
COLLECT_EVERY = 100  # requests between two full garbage collections
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM)
NEVER = 2**31 - 1  # a threshold of the collector that is never reached


def application(profiles: Profiles | None = None, allowed_hosts: Iterable[str] = (),
                waiting: int = WAITING) -> ASGIApp:
    """The application as served: answers of a client that accepts gzip are compressed,
    and the garbage of reference cycles is collected every few requests."""
    return _Collecting(GZipMiddleware(create_app(profiles, allowed_hosts, waiting), minimum_size=GZIP_MINIMUM,
                                      compresslevel=GZIP_LEVEL))


class _Collecting:
    """Runs the full garbage collection after every `COLLECT_EVERY`-th request.

    A chart and its reading refer to each other, so only the cycle collector frees them,
    once they are no longer among the charts kept; left to its own thresholds, it frees
    thousands of requests' charts at once, a pause of 100 ms and more in the middle of a
    request. `serve` leaves the full collections to this."""

    def __init__(self, app: ASGIApp) -> None:
        self.app = app
        self.requests = 0

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        await self.app(scope, receive, send)
        if scope["type"] == "http":
            self.requests += 1
            if self.requests % COLLECT_EVERY == 0:
                gc.collect()


def default_workers() -> int:
    """One worker for each processor this process may run on."""
    return len(os.sched_getaffinity(0))


def listeners(host: str, port: int, count: int) -> list[socket.socket]:
    """``count`` listening sockets on one address (port 0: a free port, the same for all).

    They are made as TCP sockets by name, so that asyncio sets TCP_NODELAY on every
    connection (a plain stream socket is left with Nagle's algorithm, and each answer
    after the first on a kept-alive connection waits for the client's delayed ACK);
    the listener carries it too, for event loops that only inherit it."""
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    if count > 1 and port != 0:
        _check_free(family, host, port)
    sockets: list[socket.socket] = []
    try:
        for _ in range(count):
            listener = socket.socket(family, socket.SOCK_STREAM, socket.IPPROTO_TCP)
            sockets.append(listener)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if count > 1:
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
            if family == socket.AF_INET6:
                listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            listener.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            listener.bind((host, port))
            port = listener.getsockname()[1]
            listener.listen(BACKLOG)
    except OSError:
        for listener in sockets:
            listener.close()
        raise
    return sockets


def _check_free(family: socket.AddressFamily, host: str, port: int) -> None:
    """Raises OSError when the port is taken: a socket with SO_REUSEPORT would join another
    server of the same user listening there, and share its connections."""
    with socket.socket(family, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        probe.bind((host, port))


def serve(host: str, port: int, profiles: Profiles, workers: int | None = None, allowed_hosts: Iterable[str] = (),
          limits: ConnectionLimits = ConnectionLimits(), waiting: int = WAITING) -> int:
    """Serves until SIGINT or SIGTERM; every profile is loaded before the sockets open.
    The exit status is 1 when a worker ended on its own, 0 otherwise."""
    config = _config(application(profiles, allowed_hosts, waiting), limits)
    _settle_memory()
    sockets = listeners(host, port, workers or default_workers())
    if len(sockets) == 1:
        _announce(sockets[0])
        _run(config, sockets[0])
        status = 0
    else:
        status = _supervise(config, sockets)
    print("kaldra-ziwei: stopped", file=sys.stderr)
    return status


def _settle_memory() -> None:
    """What is loaded before serving stays for good: the collector never scans it again
    (nor writes to it, which would copy its pages into every worker), and leaves full
    collections to the application's own schedule."""
    gc.collect()
    gc.freeze()
    young, middle, _ = gc.get_threshold()
    gc.set_threshold(young, middle, NEVER)


def _announce(listener: socket.socket) -> None:
    host, port = listener.getsockname()[:2]
    shown = f"[{host}]" if listener.family == socket.AF_INET6 else host
    print(f"kaldra-ziwei: serving on http://{shown}:{port}/ (Ctrl+C stops)", flush=True)


def _config(app: ASGIApp, limits: ConnectionLimits) -> uvicorn.Config:
    return uvicorn.Config(app, log_level="warning", access_log=False, backlog=BACKLOG, http=guarded_protocol(limits))


def _run(config: uvicorn.Config, listener: socket.socket, parent_gone: int | None = None) -> None:
    """Serves on ``listener`` until a stop signal or, given the read end of a pipe whose
    writer the parent holds, until the parent ends however it ends."""
    server = uvicorn.Server(config)
    # uvicorn stops gracefully on these signals, then raises them again for the handlers it
    # found: these, so that a signal that comes before uvicorn listens stops it too, and
    # the one raised again leaves the command to end normally, with status 0.
    for stop in STOP_SIGNALS:
        signal.signal(stop, server.handle_exit)
    if parent_gone is not None:
        threading.Thread(target=_stop_when_read, args=(parent_gone, server), daemon=True).start()
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOP_SIGNALS)
    server.run(sockets=[listener])


def _stop_when_read(pipe: int, server: uvicorn.Server) -> None:
    os.read(pipe, 1)  # the end of the file: the parent is gone, even killed
    server.should_exit = True


def _supervise(config: uvicorn.Config, sockets: list[socket.socket]) -> int:
    # Stop signals wait until each side has its own handlers: a worker uvicorn's, this
    # process the one that passes them on.
    signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
    parent_gone, alive = os.pipe()  # this process holds the writer, never writes
    workers = set()
    for own in sockets:
        pid = os.fork()
        if pid == 0:
            os.close(alive)
            _work(config, own, sockets, parent_gone)
        workers.add(pid)
    _announce(sockets[0])
    os.close(parent_gone)
    for listener in sockets:
        listener.close()
    stopping = False

    def stop(_signal: int = 0, _frame: object = None) -> None:
        nonlocal stopping
        stopping = True
        for pid in workers:
            os.kill(pid, signal.SIGTERM)

    for stop_signal in STOP_SIGNALS:
        signal.signal(stop_signal, stop)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOP_SIGNALS)
    status = 0
    while workers:
        pid, wait_status = os.wait()
        workers.discard(pid)
        if not stopping:
            print(f"kaldra-ziwei: a worker ended on its own ({_ending(wait_status)}); stopping the others",
                  file=sys.stderr, flush=True)
            status = 1
            stop()
    os.close(alive)
    return status


def _work(config: uvicorn.Config, own: socket.socket, sockets: list[socket.socket], parent_gone: int) -> NoReturn:
    """A forked worker: serves on its own socket and never returns to the caller's code."""
    status = 1
    try:
        for listener in sockets:
            if listener is not own:
                listener.close()
        _run(config, own, parent_gone)
        status = 0
    except BaseException:
        traceback.print_exc()
    finally:
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(status)


def _ending(wait_status: int) -> str:
    if os.WIFSIGNALED(wait_status):
        return f"signal {signal.Signals(os.WTERMSIG(wait_status)).name}"
    return f"exit status {os.waitstatus_to_exitcode(wait_status)}"
