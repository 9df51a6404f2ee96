"""The SVG board as PNG or PDF, converted by librsvg's ``rsvg-convert``.

The SVG goes in on stdin and the picture comes out on stdout: the command line is a
fixed list, so nothing a user types ever reaches it.
"""

from __future__ import annotations

import shutil
import subprocess

__all__ = ["FORMATS", "RenderError", "render_picture"]

FORMATS = {"png": "image/png", "pdf": "application/pdf"}
CONVERTER = "rsvg-convert"
# A PNG twice the SVG's size, so that 12-pixel star names stay sharp when printed or zoomed.
PNG_ZOOM = "2"
TIMEOUT = 30  # seconds; a board converts in well under one


class RenderError(OSError):
    """The converter is missing or failed."""


def render_picture(svg: str, format: str) -> bytes:
    """The board's SVG document as ``png`` or ``pdf`` bytes."""
    if format not in FORMATS:
        raise ValueError(f"picture format must be one of {', '.join(FORMATS)}; got {format!r}")
    converter = shutil.which(CONVERTER)
    if converter is None:
        raise RenderError(f"{CONVERTER} is not installed (Debian: librsvg2-bin)")
    command = [converter, "--format", format]
    if format == "png":
        command += ["--zoom", PNG_ZOOM]
    try:
        done = subprocess.run(command, input=svg.encode("utf-8"), capture_output=True, timeout=TIMEOUT,
                              check=False)
    except subprocess.TimeoutExpired:
        raise RenderError(f"{CONVERTER} took longer than {TIMEOUT} s") from None
    if done.returncode != 0:
        reason = done.stderr.decode("utf-8", "replace").strip().splitlines()
        raise RenderError(f"{CONVERTER} failed: {reason[-1] if reason else f'exit status {done.returncode}'}")
    return done.stdout
