"""The ``kaldra-ziwei`` command: one module per subcommand, named in `SUBCOMMANDS`.

    kaldra-ziwei chart 1990-05-17T14:30 --tz Asia/Shanghai --gender female

A subcommand module has ``register(commands)``, which adds its parser to the
subparsers and sets ``run`` (a function of the parsed arguments returning the exit
status) as a default; only the module of the subcommand given is imported. Bad input
ends the command with one line on stderr and exit status 2.
"""

from __future__ import annotations

import argparse
import errno
import io
import os
import sys
from importlib import import_module

from kaldra.ziwei.cli.common import PROGRAM, USAGE_ERROR, Parser, UsageError, one_line

__all__ = ["build_parser", "main"]

SUBCOMMANDS = ("chart", "timeline", "batch", "serve", "options", "library", "compare")  # modules of this package


def build_parser(command: str | None = None) -> argparse.ArgumentParser:
    """The command's parser; with the name of a subcommand, that subcommand alone (each
    parser costs milliseconds of start-up), otherwise all of them."""
    parser = Parser(prog=PROGRAM, description="Zi Wei Dou Shu charts.")
    commands = parser.add_subparsers(dest="command", required=True, parser_class=Parser)
    for subcommand in [command] if command in SUBCOMMANDS else SUBCOMMANDS:
        import_module(f"{__name__}.{subcommand}").register(commands)
    return parser


def main(argv: list[str] | None = None) -> int:
    if sys.stdout is None:  # started with standard output closed: printing would be lost silently
        sys.stdout = _ClosedOutput()
    try:
        argv = sys.argv[1:] if argv is None else argv
        arguments = build_parser(argv[0] if argv else None).parse_args(argv)
        status: int = arguments.run(arguments)
        return status
    except BrokenPipeError:
        # The reader left early (``| head``); keep the interpreter's final flush quiet too.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    except (UsageError, ValueError, OSError, MemoryError) as error:
        print(f"{PROGRAM}: error: {one_line(error)}", file=sys.stderr)
        return USAGE_ERROR


class _ClosedOutput(io.TextIOBase):
    """Stands in for a closed standard output: writing to it is an error, so that output the
    user asked for is never dropped while the command reports success."""

    def write(self, text: str) -> int:
        raise OSError(errno.EBADF, "standard output is closed")
