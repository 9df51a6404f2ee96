"""``kaldra-ziwei library``: saved charts, their names, notes and tags, and search.

    kaldra-ziwei library add 1990-05-17T14:30 --tz Asia/Shanghai --gender female --name "Wang Li"
    kaldra-ziwei library search '紫微@命宫 tag:family'
    kaldra-ziwei library show 3f9a

Entries are named by their id (twelve hexadecimal digits, or a unique start of four or
more). Every action opens the library given by --database, $KALDRA_ZIWEI_LIBRARY, or the
SQLite file in the user's data folder.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from contextlib import closing
from typing import TYPE_CHECKING, Any, TextIO

from kaldra.ziwei.chart.options import CHART_OPTIONS
from kaldra.ziwei.cli.birth import add_birth_arguments
from kaldra.ziwei.cli.common import USAGE_ERROR, SubParsers, UsageError
from kaldra.ziwei.library.birth import REQUEST_FIELDS
from kaldra.ziwei.vocabulary import LANGUAGES

if TYPE_CHECKING:
    from kaldra.ziwei.library import Entry, Library

__all__ = ["register"]


def register(commands: SubParsers) -> None:
    library = commands.add_parser("library", help="saved charts: add, list, search, show, edit, export",
                                  description="A library of saved charts with names, notes and tags, "
                                              "searchable by what the charts hold (docs/library.md).")
    actions = library.add_subparsers(dest="action", required=True, parser_class=type(library))
    shared = argparse.ArgumentParser(add_help=False)
    shared.add_argument("--database", metavar="URL",
                        help="postgresql://USER@HOST/NAME, or the path of a SQLite file (default: "
                             "$KALDRA_ZIWEI_LIBRARY, else library.sqlite3 in the user's data folder)")

    add = actions.add_parser("add", parents=[shared], help="save the chart of a birth",
                             description="Save a birth as entered, with the options of `chart`.")
    add_birth_arguments(add)
    add.add_argument("--name", required=True, help="the entry's name")
    _add_text_arguments(add)
    add.set_defaults(run=_add)

    for name, help_text in (("list", "list the entries, the latest changed first"),
                            ("search", "list the entries a query finds")):
        listing = actions.add_parser(name, parents=[shared], help=help_text, description=help_text.capitalize()
                                     + "; see docs/library.md for the query language.")
        if name == "search":
            listing.add_argument("query", nargs="+", help="terms such as 紫微@命宫, tag:family, pattern:机月同梁")
        listing.add_argument("--limit", type=int, default=50, help="entries to list (default: 50)")
        listing.add_argument("--offset", type=int, default=0, help="entries to skip first (default: 0)")
        listing.add_argument("--json", action="store_true", help="one JSON object per line, as export writes")
        listing.set_defaults(run=_list)

    show = actions.add_parser("show", parents=[shared], help="draw an entry's chart as `chart` does",
                              description="Print an entry's name, tags and notes, then its board.")
    show.add_argument("id")
    show.add_argument("--lang", choices=LANGUAGES, default="zh", help="language of the board (default: zh)")
    show.add_argument("--json", action="store_true", help="print the entry as JSON instead")
    show.set_defaults(run=_show)

    edit = actions.add_parser("edit", parents=[shared], help="change an entry's name, notes or tags",
                              description="Change what is given; --tag replaces every tag, --add-tag and "
                                          "--remove-tag change one.")
    edit.add_argument("id")
    edit.add_argument("--name", help="the new name")
    _add_text_arguments(edit)
    edit.add_argument("--add-tag", metavar="TAG", action="append", default=[], help="add a tag, repeatable")
    edit.add_argument("--remove-tag", metavar="TAG", action="append", default=[], help="remove a tag, repeatable")
    edit.set_defaults(run=_edit)

    remove = actions.add_parser("remove", parents=[shared], help="delete an entry")
    remove.add_argument("id")
    remove.set_defaults(run=_remove)

    export = actions.add_parser("export", parents=[shared], help="write every entry as JSON lines",
                                description="Write every entry, the oldest first, one JSON object per line.")
    export.add_argument("file", nargs="?", help="file to write (default: standard output)")
    export.set_defaults(run=_export)

    bring = actions.add_parser("import", parents=[shared], help="add the entries of an export",
                               description="Add the entries of an export, all or none: bad lines are listed "
                                           "with their numbers and nothing is imported.")
    bring.add_argument("file", nargs="?", help="file to read (default: standard input)")
    bring.set_defaults(run=_import)

    refresh = actions.add_parser("refresh", parents=[shared], help="make the charts' searchable facts again",
                                 description="Facts made by an older version are made again when the library "
                                             "opens; --all makes every entry's facts again.")
    refresh.add_argument("--all", action="store_true", help="every entry, not only those made by an older version")
    refresh.set_defaults(run=_refresh)


def _add_text_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--notes", help="free text notes")
    parser.add_argument("--tag", metavar="TAG", action="append",
                        help="a tag (no spaces or commas), repeatable")


def _open(arguments: argparse.Namespace) -> Library:
    from kaldra.ziwei.library import Library

    return Library.open(arguments.database)


def _add(arguments: argparse.Namespace) -> int:
    request = _birth_fields(arguments)
    with closing(_open(arguments)) as library:
        entry = library.add(request, arguments.name, arguments.notes or "", arguments.tag or [])
    print(f"{entry.uid}  {entry.name}")
    return 0


def _birth_fields(arguments: argparse.Namespace) -> dict[str, Any]:
    """The birth as it was entered: the fields given, options only where they differ from
    their default."""
    if arguments.profile is not None:
        raise UsageError("library entries are charts of the bundled profile: leave out --profile")
    defaults = {option.name: str(option.default) for option in CHART_OPTIONS}
    return {name: getattr(arguments, name) for name in REQUEST_FIELDS
            if name != "profile" and getattr(arguments, name) != defaults.get(name)}


def _list(arguments: argparse.Namespace) -> int:
    with closing(_open(arguments)) as library:
        page = library.search(" ".join(getattr(arguments, "query", [])), arguments.limit, arguments.offset)
    if arguments.json:
        for entry in page.entries:
            print(json.dumps(entry.plain(), ensure_ascii=False))
        return 0
    for entry in page.entries:
        tags = f"  [{', '.join(entry.tags)}]" if entry.tags else ""
        print(f"{entry.uid}  {_born(entry)}  {entry.name}{tags}")
    shown = f"{arguments.offset + 1}-{arguments.offset + len(page.entries)} of " if page.entries else "0 of "
    print(f"({shown}{page.total})", file=sys.stderr)
    return 0


def _born(entry: Entry) -> str:
    birth = entry.birth
    day = f"lunar {birth['lunar']}" if "lunar" in birth else str(birth.get("birth", ""))
    clock = birth.get("time") or (f"{birth['hour']} hour" if "hour" in birth else "")
    return f"{day} {clock}".strip()


def _show(arguments: argparse.Namespace) -> int:
    with closing(_open(arguments)) as library:
        entry = library.get(arguments.id)
        chart = library.chart(entry)
    if arguments.json:
        print(json.dumps(entry.plain(), ensure_ascii=False, indent=2))
        return 0
    from kaldra.ziwei.render.board import render_board

    print(f"{entry.uid}  {entry.name}")
    if entry.tags:
        print(f"tags: {', '.join(entry.tags)}")
    if entry.notes:
        print(entry.notes)
    print()
    sys.stdout.write(render_board(chart, None, arguments.lang))
    return 0


def _edit(arguments: argparse.Namespace) -> int:
    with closing(_open(arguments)) as library:
        tags = arguments.tag
        if arguments.add_tag or arguments.remove_tag:
            from kaldra.ziwei.library.query import tags_of

            current = set(library.get(arguments.id).tags if tags is None else tags_of(tags))
            tags = sorted((current | set(tags_of(arguments.add_tag))) - set(tags_of(arguments.remove_tag)))
        entry = library.edit(arguments.id, name=arguments.name, notes=arguments.notes, tags=tags)
    print(f"{entry.uid}  {entry.name}")
    return 0


def _remove(arguments: argparse.Namespace) -> int:
    with closing(_open(arguments)) as library:
        entry = library.remove(arguments.id)
    print(f"removed {entry.uid}  {entry.name}")
    return 0


def _export(arguments: argparse.Namespace) -> int:
    with closing(_open(arguments)) as library:
        if arguments.file is None:
            count = _write_lines(library, sys.stdout)
        else:
            # A new file is its owner's alone: it holds people's birth data.
            with open(arguments.file, "w", encoding="utf-8", opener=_private) as file:
                count = _write_lines(library, file)
    print(f"exported {count} entries", file=sys.stderr)
    return 0


def _private(path: str, flags: int) -> int:
    return os.open(path, flags, 0o600)


def _write_lines(library: Library, output: TextIO) -> int:
    count = 0
    for entry in library.export():
        output.write(json.dumps(entry.plain(), ensure_ascii=False) + "\n")
        count += 1
    return count


def _import(arguments: argparse.Namespace) -> int:
    from kaldra.ziwei.library import ImportFailed

    if arguments.file is None:
        lines = sys.stdin.read().splitlines()
    else:
        with open(arguments.file, encoding="utf-8") as file:
            lines = file.read().splitlines()
    library = _open(arguments)
    try:
        count = library.import_lines(lines)
    except ImportFailed as failure:
        for line, problem in failure.problems:
            print(f"line {line}: {problem}", file=sys.stderr)
        print(f"nothing was imported ({len(failure.problems)} bad lines)", file=sys.stderr)
        return USAGE_ERROR
    finally:
        library.close()
    print(f"imported {count} entries", file=sys.stderr)
    return 0


def _refresh(arguments: argparse.Namespace) -> int:
    with closing(_open(arguments)) as library:
        count = library.refresh(everything=arguments.all)
    print(f"made the facts of {count} entries again", file=sys.stderr)
    return 0
