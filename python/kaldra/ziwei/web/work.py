"""Chart work off the event loop: each worker process makes its charts in a thread of its
own, one at a time in the order the requests came, and answers 503 when too many wait.

A chart is CPU work of a few to a few tens of milliseconds that never awaits. Made on the
event loop, a burst of them holds the loop for the whole burst: every other request of that
process waits, even one for a static file, and so do new connections, which the loop
accepts one per pass. In a thread, the loop takes the interpreter back within its switch
interval whenever it has something to do, so it answers the cheap requests and accepts
connections while charts are made; the charts still share one core, as before.
"""

from __future__ import annotations

import asyncio
from collections.abc import Callable, Coroutine
from concurrent.futures import ThreadPoolExecutor
from functools import partial, wraps
from typing import Any

from starlette.requests import Request
from starlette.responses import Response

__all__ = ["BUSY", "Busy", "Jobs", "PICTURES", "RETRY_AFTER", "WAITING", "chart_jobs", "chart_work",
           "picture_jobs"]

WAITING = 256  # jobs that may wait in one process; a chart is made in a few ms
PICTURES = 2  # boards one process converts to PNG or PDF at a time
RETRY_AFTER = 1  # seconds, said to a client refused as busy

# A route whose work is queued may answer so: documented in the API's schema.
BUSY: dict[int | str, dict[str, Any]] = {503: {
    "description": "Too many charts are waiting: try again after Retry-After seconds",
    "headers": {"Retry-After": {"description": "seconds to wait", "schema": {"type": "integer"}}}}}


class Busy(Exception):
    """Too many jobs are waiting: the request is refused at once, to try again shortly."""


class Jobs:
    """Work run by ``threads`` threads in arrival order, ``waiting`` more at most queued.

    Made before the workers fork: the threads start with the first job, in the process
    that runs it."""

    def __init__(self, threads: int = 1, waiting: int = WAITING):
        self.threads = threads
        self.waiting = waiting
        self._pending = 0
        self._executor: ThreadPoolExecutor | None = None

    async def run[T](self, work: Callable[[], T]) -> T:
        """The work's result, made in a thread; raises `Busy` when the queue is full."""
        if self._pending >= self.threads + self.waiting:
            raise Busy
        if self._executor is None:
            self._executor = ThreadPoolExecutor(self.threads, thread_name_prefix="kaldra-ziwei-work")
        self._pending += 1
        try:
            return await asyncio.get_running_loop().run_in_executor(self._executor, work)
        finally:
            self._pending -= 1


def chart_jobs(request: Request) -> Jobs:
    """The application's chart work: one thread."""
    jobs: Jobs = request.app.state.chart_jobs
    return jobs


def picture_jobs(request: Request) -> Jobs:
    """The board's conversion to PNG or PDF, `PICTURES` at a time."""
    jobs: Jobs = request.app.state.picture_jobs
    return jobs


def chart_work[**P](handler: Callable[P, Response]) -> Callable[P, Coroutine[Any, Any, Response]]:
    """A route's handler run as chart work: the route takes its ``Request``."""

    @wraps(handler)
    async def queued(*args: P.args, **kwargs: P.kwargs) -> Response:
        request = next(value for value in (*args, *kwargs.values()) if isinstance(value, Request))
        return await chart_jobs(request).run(partial(handler, *args, **kwargs))

    return queued
