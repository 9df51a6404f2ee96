"""The page and its files, read on the event loop as they are asked for.

They are a few small files that stay in the kernel's cache: read in microseconds, they
need no thread. Handed to a thread, a file would be answered only once the loop had
taken it back several times, each after the chart being made, so a busy process would
keep the page waiting; read here, it is answered between two charts.
"""

from __future__ import annotations

import mimetypes
from importlib.resources import files
from pathlib import Path

from fastapi import APIRouter, Request
from fastapi.responses import Response
from starlette.exceptions import HTTPException

__all__ = ["FOLDER", "router"]

FOLDER = Path(str(files("kaldra.ziwei.web") / "static"))

router = APIRouter(include_in_schema=False)


@router.api_route("/", methods=["GET", "HEAD"])
async def page(request: Request) -> Response:
    return _file("index.html", request)


@router.api_route("/static/{name}", methods=["GET", "HEAD"])
async def page_file(name: str, request: Request) -> Response:
    return _file(name, request)


def _file(name: str, request: Request) -> Response:
    path = FOLDER / name
    try:
        if name.startswith(".") or not path.is_file():
            raise FileNotFoundError(name)
        stat = path.stat()
        body = path.read_bytes()
    except OSError:
        raise HTTPException(404) from None
    tag = f'"{stat.st_mtime_ns:x}-{stat.st_size:x}"'
    if tag in request.headers.get("if-none-match", ""):
        return Response(status_code=304, headers={"etag": tag})
    return Response(body, media_type=mimetypes.guess_type(name)[0], headers={"etag": tag})
