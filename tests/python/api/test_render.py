"""The board as PNG and PDF through rsvg-convert, from Python and from the command line."""
import re

import pytest

from kaldra.ziwei.cli import main
from kaldra.ziwei.render import picture as render

BIRTH = ["chart", "1990-05-17T14:30", "--tz", "Asia/Shanghai", "--gender", "female"]
SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><text x="2" y="15">Bǐng 命宫</text></svg>'


@pytest.mark.parametrize(("format", "magic"), [("png", b"\x89PNG\r\n\x1a\n"), ("pdf", b"%PDF-")])
def test_a_picture_is_made_from_the_svg(format, magic):
    assert render.render_picture(SVG, format).startswith(magic)


def test_bad_svg_and_unknown_formats_are_refused():
    with pytest.raises(render.RenderError, match="rsvg-convert failed"):
        render.render_picture("<svg", "png")
    with pytest.raises(ValueError, match="png, pdf"):
        render.render_picture(SVG, "gif")


def test_the_command_line_writes_every_picture_asked_for(tmp_path, capsys):
    files = {format: tmp_path / f"board.{format}" for format in ("svg", "png", "pdf")}
    arguments = [part for format, path in files.items() for part in (f"--{format}", str(path))]
    assert main([*BIRTH, *arguments, "--flights", "命宫"]) == 0
    assert capsys.readouterr().out == ""
    assert files["svg"].read_text(encoding="utf-8").startswith("<?xml")
    assert files["png"].read_bytes().startswith(b"\x89PNG")
    pdf = files["pdf"].read_bytes()
    assert pdf.startswith(b"%PDF") and len(re.findall(rb"/Type\s*/Page\b(?!s)", pdf)) == 1


def test_without_the_converter_the_command_says_so_in_one_line(tmp_path, capsys, monkeypatch):
    monkeypatch.setattr(render, "CONVERTER", "no-such-converter")
    assert main([*BIRTH, "--pdf", str(tmp_path / "board.pdf")]) == 2
    assert capsys.readouterr().err == "kaldra-ziwei: error: no-such-converter is not installed (Debian: librsvg2-bin)\n"
