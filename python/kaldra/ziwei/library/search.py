"""A parsed query as SQL: each term a condition on the entry's columns, or on the entry's
id being among those a facts table finds (through that table's index on the fact), all of
them joined by AND; bound parameters only."""

from __future__ import annotations

from sqlalchemy import ColumnElement, Select, and_, not_, select, true

from kaldra.ziwei.library.query import Query, Term
from kaldra.ziwei.library.schema import entries, patterns, stars, tags, transformations

__all__ = ["matching_entries", "ordered"]

_ORDER_COLUMNS = {"name": entries.c.name_folded, "created": entries.c.created, "changed": entries.c.changed,
                  "year": entries.c.birth_year}


def matching_entries(query: Query) -> ColumnElement[bool]:
    """The condition an entry meets when it matches every term of the query."""
    conditions = [_negated(term, _condition(term)) for term in query.terms]
    return and_(true(), *conditions)


def ordered(statement: Select[tuple[object, ...]], query: Query) -> Select[tuple[object, ...]]:
    column, descending = query.order
    key = _ORDER_COLUMNS[column]
    # The id breaks ties, so that pages never repeat or skip an entry.
    return statement.order_by(key.desc() if descending else key.asc(),
                              entries.c.id.desc() if descending else entries.c.id.asc())


def _negated(term: Term, condition: ColumnElement[bool]) -> ColumnElement[bool]:
    return not_(condition) if term.negated else condition


def _condition(term: Term) -> ColumnElement[bool]:
    match term.field:
        case "name":
            return entries.c.name_folded.contains(term.text, autoescape=True)
        case "tag":
            return entries.c.id.in_(select(tags.c.entry).where(tags.c.tag == term.text))
        case "star":
            return entries.c.id.in_(select(stars.c.entry).where(
                stars.c.star.in_(term.stars), *_place(stars.c.palace, stars.c.branch, term)))
        case "hua":
            return entries.c.id.in_(select(transformations.c.entry).where(
                transformations.c.kind == term.kind, *([transformations.c.star.in_(term.stars)] if term.stars else []),
                *_place(transformations.c.palace, transformations.c.branch, term)))
        case "pattern":
            return entries.c.id.in_(select(patterns.c.entry).where(patterns.c.pattern == term.text))
        case "bureau":
            return entries.c.bureau == term.number
        case "year":
            first, last = term.years
            return and_(true(), *([entries.c.birth_year >= first] if first is not None else []),
                        *([entries.c.birth_year <= last] if last is not None else []))
        case "gender":
            return entries.c.gender == term.text
        case "life":
            return entries.c.life_branch == term.branch
        case "body":
            return and_(true(), *_place(entries.c.body_palace, entries.c.body_branch, term))
    raise AssertionError(term.field)


def _place(palace: ColumnElement[int], branch: ColumnElement[int], term: Term) -> list[ColumnElement[bool]]:
    if term.palace is not None:
        return [palace == term.palace]
    if term.branch is not None:
        return [branch == term.branch]
    return []
