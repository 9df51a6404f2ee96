"""Bounds on what one request may send: the query string and the body."""

from __future__ import annotations

from starlette.exceptions import HTTPException
from starlette.types import ASGIApp, Message, Receive, Scope, Send

from kaldra.ziwei.web.refusals import refuse

MAX_QUERY = 2048  # bytes of a query string
MAX_BODY = 16 * 1024  # bytes of a request body


class SizeLimits:
    """Answers 414 to a longer query and 413 to a longer body, declared or streamed."""

    def __init__(self, app: ASGIApp, max_query: int = MAX_QUERY, max_body: int = MAX_BODY):
        self.app = app
        self.max_query = max_query
        self.max_body = max_body

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http":
            await self.app(scope, receive, send)
            return
        if len(scope.get("query_string", b"")) > self.max_query:
            await refuse(send, 414, f"the query is longer than {self.max_query} bytes")
            return
        declared = dict(scope["headers"]).get(b"content-length")
        if declared is not None and (not declared.isdigit() or int(declared) > self.max_body):
            await refuse(send, 413, f"the body is longer than {self.max_body} bytes")
            return
        received = 0

        async def bounded_receive() -> Message:
            # Raised inside the app, so that its error handling answers it.
            nonlocal received
            message = await receive()
            received += len(message.get("body", b""))
            if received > self.max_body:
                raise HTTPException(413, f"the body is longer than {self.max_body} bytes")
            return message

        await self.app(scope, bounded_receive, send)

