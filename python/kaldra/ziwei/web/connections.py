"""The connections of one worker: bounded in number and in the time a request may take to
arrive.

uvicorn reads a request for as long as its client takes, so a client that sends nothing,
or its head a byte at a time, holds a connection for good; enough of them hold every
connection a process can have. Here a request's head and body must have arrived within
`request_timeout` of the connection being made or of the previous answer (a half-sent
request is answered 408, a silent connection closed), and a connection beyond
`max_connections` is answered 503 and closed at once.
"""

from __future__ import annotations

import asyncio
from dataclasses import dataclass

from uvicorn.protocols.http.httptools_impl import HttpToolsProtocol

from kaldra.ziwei.web.refusals import refusal

__all__ = ["ConnectionLimits", "guarded_protocol"]

REQUEST_TIMEOUT = 10.0  # seconds to send a request's head and body
MAX_CONNECTIONS = 1000  # open connections of one worker process


@dataclass(frozen=True, slots=True)
class ConnectionLimits:
    request_timeout: float = REQUEST_TIMEOUT
    max_connections: int = MAX_CONNECTIONS


def guarded_protocol(limits: ConnectionLimits) -> type[HttpToolsProtocol]:
    """uvicorn's HTTP protocol within ``limits``."""

    class Limited(_Guarded):
        request_timeout = limits.request_timeout
        max_connections = limits.max_connections

    return Limited


_TOO_MANY = refusal(503, "the server has too many connections: try again shortly", (("retry-after", "1"),))
_TOO_SLOW = refusal(408, "the request took too long to arrive")
_UNREADABLE = refusal(400, "the request is not valid HTTP")


class _Guarded(HttpToolsProtocol):
    request_timeout: float
    max_connections: int
    _deadline: asyncio.TimerHandle | None = None
    _in_head = False  # a request's head has begun and not ended

    def connection_made(self, transport: asyncio.Transport) -> None:  # type: ignore[override]
        super().connection_made(transport)
        if len(self.connections) > self.max_connections:
            transport.write(_TOO_MANY)
            transport.close()
            return
        self._await_request()

    def connection_lost(self, exc: Exception | None) -> None:
        self._stop_waiting()
        super().connection_lost(exc)

    def on_message_begin(self) -> None:
        self._in_head = True
        super().on_message_begin()

    def on_headers_complete(self) -> None:
        self._in_head = False
        super().on_headers_complete()

    def on_message_complete(self) -> None:
        self._stop_waiting()
        super().on_message_complete()

    def on_response_complete(self) -> None:
        super().on_response_complete()
        if self.timeout_keep_alive_task is not None:  # kept alive for a next request, none read yet
            self._await_request()

    def send_400_response(self, msg: str) -> None:
        self.transport.write(_UNREADABLE)
        self.transport.close()

    def _await_request(self) -> None:
        self._stop_waiting()
        self._deadline = self.loop.call_later(self.request_timeout, self._too_late)

    def _stop_waiting(self) -> None:
        if self._deadline is not None:
            self._deadline.cancel()
            self._deadline = None

    def _too_late(self) -> None:
        self._deadline = None
        if self.transport.is_closing():
            return
        if self._in_head:
            self.transport.write(_TOO_SLOW)
        # A body still arriving: the application reads that the client is gone.
        self.transport.close()
