"""What one board from the command line loads: start-up time goes on imports, so the
board's path leaves out what it does not use."""
import subprocess
import sys


def test_a_board_imports_only_what_it_uses():
    """Drawn from warm caches, a board needs no TOML parser, no dataclasses machinery, no JSON,
    no more of the reading layer than its borrowed stars, neither pathlib nor shutil
    (string paths; the terminal width without shutil), no typing (annotations only) and
    no option names (error messages only): each costs milliseconds a run."""
    board = ("import sys, runpy; sys.argv = ['kaldra-ziwei', 'chart', '1990-05-17T14:30', '--tz', "
             "'Asia/Shanghai', '--gender', 'female']\n"
             "try: runpy.run_module('kaldra.ziwei', run_name='__main__')\n"
             "except SystemExit: pass\n"
             "print(' '.join(sorted(sys.modules)), file=sys.stderr)")
    for _ in range(2):  # the first run fills the caches
        result = subprocess.run([sys.executable, "-c", board], capture_output=True, text=True, encoding="utf-8")
    assert result.returncode == 0 and "命宫" in result.stdout
    loaded = set(result.stderr.split())
    unused = {"tomllib", "dataclasses", "inspect", "json", "pathlib", "shutil", "typing", "kaldra.ziwei.option_words",
              "kaldra.ziwei.reading.read", "kaldra.ziwei.reading.patterns", "kaldra.ziwei.cli.batch", "kaldra.ziwei.render.svg"}
    assert loaded & unused == set()
