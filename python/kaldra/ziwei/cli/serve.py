"""``kaldra-ziwei serve``: the chart in a browser, and its HTTP API."""

from __future__ import annotations

import argparse
import math
from collections.abc import Callable

from kaldra.ziwei.cli.common import SubParsers, UsageError

__all__ = ["register", "run"]

DEFAULT_HOST = "127.0.0.1"
DEFAULT_PORT = 8000
LAST_PORT = 65535
# The web's own defaults, repeated so that the web stack loads only when the server starts.
REQUEST_TIMEOUT = 10.0
MAX_CONNECTIONS = 1000
WAITING = 256


def register(commands: SubParsers) -> None:
    serve = commands.add_parser("serve", help="serve the interactive board and the HTTP API",
                                description="Serve the interactive board at / and the HTTP API under /api "
                                            "(documented at /docs) until Ctrl+C or SIGTERM.")
    serve.add_argument("--host", default=DEFAULT_HOST,
                       help=f"address to listen on (default: {DEFAULT_HOST}, this machine only)")
    serve.add_argument("--port", type=_port, default=DEFAULT_PORT,
                       help=f"port to listen on, 0 for any free one (default: {DEFAULT_PORT})")
    serve.add_argument("--allow-host", metavar="NAME", action="append", default=[],
                       help="also answer requests whose Host header is NAME, repeatable (by default only the "
                            "address listened on: on loopback localhost, 127.0.0.1 and [::1])")
    serve.add_argument("--profile", metavar="NAME=PATH", action="append", default=[],
                       help="offer the rule profile whose profile.toml is PATH under NAME, repeatable; the first "
                            "is the default (default: the bundled profile as 'bundled')")
    serve.add_argument("--workers", type=int, metavar="N",
                       help="worker processes sharing the port (default: one per core)")
    serve.add_argument("--request-timeout", type=_positive(float), metavar="SECONDS", default=REQUEST_TIMEOUT,
                       help="time a client has to send a request, from connecting or from the previous answer "
                            f"(default: {REQUEST_TIMEOUT:g})")
    serve.add_argument("--max-connections", type=_positive(int), metavar="N", default=MAX_CONNECTIONS,
                       help=f"open connections of one worker; more are answered 503 (default: {MAX_CONNECTIONS})")
    serve.add_argument("--queue", type=_positive(int), metavar="N", default=WAITING,
                       help=f"chart requests that may wait in one worker; more are answered 503 (default: {WAITING})")
    serve.add_argument("--database", metavar="URL",
                       help="the library's database: postgresql://USER@HOST/NAME or a SQLite file (default: "
                            "$KALDRA_ZIWEI_LIBRARY, else library.sqlite3 in the user's data folder)")
    serve.add_argument("--token-file", metavar="FILE",
                       help="the access token of the library routes, the first line of FILE; needed with a "
                            "--host other than loopback")
    serve.add_argument("--token", help="the access token itself (other users of the machine can see it: "
                                       "prefer --token-file)")
    serve.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    # The web stack loads only for this subcommand.
    from kaldra.ziwei.web.connections import ConnectionLimits
    from kaldra.ziwei.web.library import configure
    from kaldra.ziwei.web.profiles import Profiles
    from kaldra.ziwei.web.server import serve

    if arguments.workers is not None and arguments.workers < 1:
        raise UsageError(f"--workers must be at least 1, got {arguments.workers}")
    configure(arguments.host, arguments.database, arguments.token, arguments.token_file)
    limits = ConnectionLimits(arguments.request_timeout, arguments.max_connections)
    return serve(arguments.host, arguments.port, Profiles.parse(arguments.profile), arguments.workers,
                 arguments.allow_host, limits, arguments.queue)


def _port(text: str) -> int:
    try:
        port = int(text)
    except ValueError:
        port = -1
    if not 0 <= port <= LAST_PORT:
        raise argparse.ArgumentTypeError(f"a port is a number from 0 through {LAST_PORT}, got {text!r}")
    return port


def _positive[N: (int, float)](kind: type[N]) -> Callable[[str], N]:
    """An argument type: a number of ``kind`` above zero."""

    def read(text: str) -> N:
        try:
            number = kind(text)
        except ValueError:
            number = kind(0)
        if not 0 < number < math.inf:  # refuses nan too
            raise argparse.ArgumentTypeError(f"expected a number above 0, got {text!r}")
        return number

    read.__name__ = kind.__name__  # argparse names the type in its own messages
    return read
