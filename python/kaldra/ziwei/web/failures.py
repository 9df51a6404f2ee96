"""A failure no handler expects, answered 500 in one line and logged."""

from __future__ import annotations

import logging

from starlette.requests import ClientDisconnect
from starlette.types import ASGIApp, Message, Receive, Scope, Send

from kaldra.ziwei.web.refusals import refuse

__all__ = ["Failures"]

log = logging.getLogger(__name__)


class Failures:
    """A failure no handler expects is answered 500 in one line and logged.

    Registered as the handler of every exception, it would be answered by the framework's
    outermost layer, which raises the failure again once it has answered: the server then
    drops the kept-alive connection, and the client's next request on it fails."""

    def __init__(self, app: ASGIApp):
        self.app = app

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http":
            await self.app(scope, receive, send)
            return
        started = False

        async def tracked(message: Message) -> None:
            nonlocal started
            started = started or message["type"] == "http.response.start"
            await send(message)

        try:
            await self.app(scope, receive, tracked)
        except ClientDisconnect:
            return  # nobody is left to answer
        except Exception:
            log.exception("request %s failed", scope["path"])
            if started:
                raise  # half an answer: only closing the connection ends it
            await refuse(send, 500, "internal error")
