"""A `kaldra-ziwei serve` of the tests' own on a free loopback port, and a bare HTTP/1.1
client on one kept-alive connection, to see exactly what the server sends and when."""
from __future__ import annotations

import asyncio
import re
import subprocess
import sys
from collections.abc import Iterator
from contextlib import contextmanager


def start_server(*arguments: str, script: str | None = None) -> tuple[subprocess.Popen[str], str]:
    """The server started with ``arguments`` (or by a ``script`` of its own) and its base
    address, ``http://127.0.0.1:PORT/``."""
    command = [script] if script else ["-m", "kaldra.ziwei", "serve", "--port", "0", *arguments]
    process = subprocess.Popen([sys.executable, *command], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    assert line.startswith("kaldra-ziwei: serving on http://127.0.0.1:"), line
    return process, line.split()[3]


@contextmanager
def serving(*arguments: str, script: str | None = None) -> Iterator[int]:
    """The port of a server that is killed when the block ends."""
    process, base = start_server(*arguments, script=script)
    try:
        yield int(base.rstrip("/").rsplit(":", 1)[1])
    finally:
        process.kill()
        process.wait(timeout=20)


_LENGTH = re.compile(rb"^content-length: *(\d+)", re.IGNORECASE | re.MULTILINE)


class Connection:
    """One kept-alive connection; `ask` sends a GET and reads its whole answer."""

    def __init__(self, reader: asyncio.StreamReader, writer: asyncio.StreamWriter):
        self.reader = reader
        self.writer = writer

    @classmethod
    async def open(cls, port: int) -> Connection:
        return cls(*await asyncio.open_connection("127.0.0.1", port))

    async def ask(self, path: str, host: str = "127.0.0.1") -> tuple[int, bytes, bytes]:
        """The status, head and body of the answer to ``GET path``."""
        self.writer.write(f"GET {path} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
        head = await self.reader.readuntil(b"\r\n\r\n")
        length = _LENGTH.search(head)
        body = await self.reader.readexactly(int(length[1])) if length else b""
        return int(head.split(b" ", 2)[1]), head, body

    def close(self) -> None:
        self.writer.close()
