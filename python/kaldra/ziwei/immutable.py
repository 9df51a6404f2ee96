"""Immutable records: slotted classes built from their annotated fields, compared by value.

`record` gives a class what ``@dataclass(frozen=True, slots=True)`` gives it: keyword
construction with defaults, value equality and hash, a repr, ``__match_args__``, copying
and pickling, and no assignment after construction. It does so without `dataclasses`,
which loads `inspect` and builds each slotted class twice: about a fifth of the start-up
of a command that draws one board.
"""

from __future__ import annotations

from functools import cache
from operator import attrgetter
from types import CodeType, FunctionType
from typing import Any, dataclass_transform

__all__ = ["record"]


@dataclass_transform(frozen_default=True)
def record[T](cls: type[T]) -> type[T]:
    """The record class of ``cls``: every annotation of its own is a field, in order; a
    class attribute of a field's name is its default (an immutable value)."""
    fields = tuple(cls.__dict__.get("__annotations__", {}))
    defaults = {name: cls.__dict__[name] for name in fields if name in cls.__dict__}
    namespace = {key: value for key, value in cls.__dict__.items()
                 if key not in defaults and key not in ("__dict__", "__weakref__")}
    namespace.update(__slots__=fields, __match_args__=fields, __qualname__=cls.__qualname__,
                     _record_values=attrgetter(*fields), __eq__=_eq, __hash__=_hash, __repr__=_repr,
                     __setattr__=_refuse_assignment, __delattr__=_refuse_deletion, __reduce__=_reduce)
    metaclass: Any = type(cls)
    made = metaclass(cls.__name__, cls.__bases__, namespace)
    made.__init__ = _initializer(made, fields, defaults)
    return made


def _initializer(cls: type, fields: tuple[str, ...], defaults: dict[str, object]) -> FunctionType:
    """``__init__`` for the fields, as fast as a hand-written one: it stores each argument
    through its slot's setter. The code is the one of `_init_code`, renamed for the fields
    (keyword arguments and messages go by these names); defaults are the last fields'."""
    for earlier, name in zip(fields, fields[1:]):
        if earlier in defaults and name not in defaults:
            raise TypeError(f"{cls.__qualname__}: field {name!r} without a default follows one with a default")
    code = _init_code(len(fields)).replace(co_varnames=("self", *fields), co_qualname=f"{cls.__qualname__}.__init__")
    setters = {f"set{index}": getattr(cls, name).__set__ for index, name in enumerate(fields)}
    return FunctionType(code, setters, "__init__", tuple(defaults.values()) or None)


@cache
def _init_code(count: int) -> CodeType:
    """The code of an ``__init__`` of ``count`` arguments, each stored by the setter of the
    same place (globals set0, set1 ...): compiled once per field count, as compiling takes
    far longer than renaming (tens of microseconds a class)."""
    arguments = [f"value{index}" for index in range(count)]
    body = "".join(f"\n    set{index}(self, value{index})" for index in range(count)) or "\n    pass"
    scope: dict[str, Any] = {}
    exec(f"def __init__(self, {', '.join(arguments)}):{body}", scope)
    code: CodeType = scope["__init__"].__code__
    return code


def _eq(self: Any, other: Any) -> Any:
    if other.__class__ is self.__class__:
        return self._record_values(self) == self._record_values(other)
    return NotImplemented


def _hash(self: Any) -> int:
    return hash(self._record_values(self))


def _repr(self: Any) -> str:
    fields = ", ".join(f"{name}={getattr(self, name)!r}" for name in self.__match_args__)
    return f"{type(self).__qualname__}({fields})"


def _refuse_assignment(self: Any, name: str, value: object) -> None:
    raise AttributeError(f"cannot assign to field {name!r}")


def _refuse_deletion(self: Any, name: str) -> None:
    raise AttributeError(f"cannot delete field {name!r}")


def _reduce(self: Any) -> tuple[type, tuple[object, ...]]:
    # Rebuilt through the constructor: the default pickling of slots assigns them one by one.
    return type(self), tuple(getattr(self, name) for name in self.__match_args__)
