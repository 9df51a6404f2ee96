"""``kaldra-ziwei serve``: the chart in a browser, and its HTTP API."""

from __future__ import annotations

import argparse

from kaldra.ziwei.cli.common import SubParsers, UsageError

__all__ = ["register", "run"]

DEFAULT_HOST = "127.0.0.1"
DEFAULT_PORT = 8000


def register(commands: SubParsers) -> None:
    serve = commands.add_parser("serve", help="serve the interactive board and the HTTP API",
                                description="Serve the interactive board at / and the HTTP API under /api "
                                            "(documented at /docs) until Ctrl+C or SIGTERM.")
    serve.add_argument("--host", default=DEFAULT_HOST,
                       help=f"address to listen on (default: {DEFAULT_HOST}, this machine only)")
    serve.add_argument("--port", type=int, default=DEFAULT_PORT,
                       help=f"port to listen on, 0 for any free one (default: {DEFAULT_PORT})")
    serve.add_argument("--profile", metavar="NAME=PATH", action="append", default=[],
                       help="offer the rule profile whose profile.toml is PATH under NAME, repeatable; the first "
                            "is the default (default: the bundled profile as 'bundled')")
    serve.add_argument("--workers", type=int, metavar="N",
                       help="worker processes sharing the port (default: one per core)")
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
    from kaldra.ziwei.web.library import configure
    from kaldra.ziwei.web.profiles import Profiles
    from kaldra.ziwei.web.server import serve

    if arguments.workers is not None and arguments.workers < 1:
        raise UsageError(f"--workers must be at least 1, got {arguments.workers}")
    configure(arguments.host, arguments.database, arguments.token, arguments.token_file)
    return serve(arguments.host, arguments.port, Profiles.parse(arguments.profile), arguments.workers)
