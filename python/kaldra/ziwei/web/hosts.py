"""The Host header checked against the address a request came to, against DNS rebinding.

A page of another site can have its own name resolve to 127.0.0.1 and then call this
server as if it were that site; its requests then carry the other site's name as their
Host. So a request is answered only when its Host names the address it came to: on
loopback ``localhost``, ``127.0.0.1`` or ``[::1]``, elsewhere that address itself, any port;
and names the operator allows (``--allow-host``). Anything else is 400.
"""

from __future__ import annotations

import ipaddress
from collections.abc import Iterable

from starlette.types import ASGIApp, Receive, Scope, Send

from kaldra.ziwei.web.refusals import refuse

__all__ = ["HostCheck", "LOOPBACK_NAMES", "host_name", "is_loopback"]

LOOPBACK_NAMES = frozenset({"localhost", "127.0.0.1", "::1"})
LONGEST_NAME = 255  # characters of a DNS name


class HostCheck:
    def __init__(self, app: ASGIApp, allowed: Iterable[str] = ()):
        self.app = app
        self.allowed = frozenset(host_name(name) for name in allowed)

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] == "http":
            given = next((value for name, value in scope["headers"] if name == b"host"), None)
            problem = self._problem(given, scope.get("server"))
            if problem is not None:
                await refuse(send, 400, problem)
                return
        await self.app(scope, receive, send)

    def _problem(self, given: bytes | None, server: tuple[str, int | None] | None) -> str | None:
        if given is None:
            return "the request has no Host header"
        name = host_name(given.decode("latin-1"))[:LONGEST_NAME]
        if name in self.allowed or (server is not None and name == host_name(server[0])):
            return None
        if (server is None or is_loopback(server[0])) and name in LOOPBACK_NAMES:
            return None
        return (f"this server does not answer to the host {name!r}: ask for it by its address, or start it "
                f"with --allow-host {name}")


def host_name(host: str) -> str:
    """A Host header's name without its port, lower case: ``[::1]:8000`` is ``::1``."""
    host = host.strip().lower()
    if host.startswith("["):
        return host[1:].partition("]")[0]
    if host.count(":") == 1:
        host = host.partition(":")[0]
    return host.rstrip(".")


def is_loopback(host: str) -> bool:
    """Whether an address (or ``localhost``) is this machine's own loopback."""
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:  # a host name: it may resolve to anything
        return False

