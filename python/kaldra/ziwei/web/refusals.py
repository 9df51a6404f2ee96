"""Refusals as one JSON line, ``{"error": MESSAGE}``: sent through ASGI by the checks that
stand before the application, or written as raw HTTP by the connection itself."""

from __future__ import annotations

import json
from http import HTTPStatus

from starlette.types import Send

__all__ = ["refusal", "refuse"]

type Headers = tuple[tuple[str, str], ...]


def _body(message: str) -> bytes:
    return json.dumps({"error": message}).encode()


async def refuse(send: Send, status: int, message: str, headers: Headers = ()) -> None:
    body = _body(message)
    await send({"type": "http.response.start", "status": status,
                "headers": [(b"content-type", b"application/json"), (b"content-length", str(len(body)).encode()),
                            *((name.encode(), value.encode()) for name, value in headers)]})
    await send({"type": "http.response.body", "body": body})


def refusal(status: int, message: str, headers: Headers = ()) -> bytes:
    """A whole answer that closes the connection, for a connection no request is read from."""
    body = _body(message)
    lines = [f"HTTP/1.1 {status} {HTTPStatus(status).phrase}", "content-type: application/json",
             f"content-length: {len(body)}", "connection: close", *(f"{name}: {value}" for name, value in headers)]
    return "\r\n".join(lines).encode() + b"\r\n\r\n" + body
