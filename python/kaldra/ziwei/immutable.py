"""Immutable records: slotted classes built from their annotated fields, compared by value.

`record` gives a class what ``@dataclass(frozen=True, slots=True)`` gives it: keyword
construction with defaults, value equality and hash, a repr, ``__match_args__``, copying
and pickling, and no assignment after construction. It does so without `dataclasses`,
which loads `inspect` and builds each slotted class twice: about a fifth of the start-up
of a command that draws one board.

``__init__``, ``__eq__`` and ``__hash__`` are written out field by field, as fast as
hand-written ones. Compiling one takes tens of microseconds, so each is compiled when
first called: a run pays only for the methods it uses.
"""

from __future__ import annotations

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from typing import Any, dataclass_transform
else:
    def dataclass_transform(**_options: object) -> Any:  # a mark for type checkers alone
        return lambda function: function


__all__ = ["record"]


@dataclass_transform(frozen_default=True)
def record[T](cls: type[T]) -> type[T]:
    """The record class of ``cls``: every annotation of its own is a field, in order; a
    class attribute of a field's name is its default (an immutable value)."""
    fields = tuple(cls.__dict__.get("__annotations__", {}))
    defaults = {name: cls.__dict__[name] for name in fields if name in cls.__dict__}
    _check_fields(cls, fields, defaults)
    namespace = {key: value for key, value in cls.__dict__.items()
                 if key not in defaults and key not in ("__dict__", "__weakref__")}
    namespace.update(__slots__=fields, __match_args__=fields, __qualname__=cls.__qualname__,
                     __repr__=_repr, __setattr__=_refuse_assignment, __delattr__=_refuse_deletion,
                     __reduce__=_reduce)
    metaclass: Any = type(cls)
    made = metaclass(cls.__name__, cls.__bases__, namespace)
    # The slots exist now: __init__ stores each argument through its slot's setter.
    setters = {f"set_{name}": getattr(made, name).__set__ for name in fields}
    made.__init__ = _stand_in(made, "__init__", fields, setters, tuple(defaults.values()) or None)
    made.__eq__ = _stand_in(made, "__eq__", fields)
    made.__hash__ = _stand_in(made, "__hash__", fields)
    return made


def _stand_in(cls: Any, name: str, fields: tuple[str, ...], scope: dict[str, Any] | None = None,
              defaults: tuple[object, ...] | None = None) -> Any:
    """Stands in for the method ``name`` until its first call, which writes the method in its
    place: what a run never calls costs it no compiling."""

    def stand_in(self: Any, *args: Any, **kwargs: Any) -> Any:
        method = _method(cls, name, fields, scope, defaults)
        setattr(cls, name, method)
        return method(self, *args, **kwargs)

    return stand_in


def _check_fields(cls: type, fields: tuple[str, ...], defaults: dict[str, object]) -> None:
    if "self" in fields:
        raise TypeError(f"{cls.__qualname__}: a field may not be called self")
    for earlier, name in zip(fields, fields[1:]):
        if earlier in defaults and name not in defaults:
            raise TypeError(f"{cls.__qualname__}: field {name!r} without a default follows one with a default")


def _method(cls: type, name: str, fields: tuple[str, ...], scope: dict[str, Any] | None = None,
            defaults: tuple[object, ...] | None = None) -> Any:
    """The method ``name`` of ``cls``, written out for its fields."""
    equal = " and ".join(f"self.{field} == other.{field}" for field in fields) or "True"
    sources = {
        "__init__": f"def __init__(self, {', '.join(fields)}):\n    pass"
                    + "".join(f"\n    set_{field}(self, {field})" for field in fields),
        "__eq__": f"""\
def __eq__(self, other):
    if self is other:
        return True
    if other.__class__ is self.__class__:
        return {equal}
    return NotImplemented""",
        "__hash__": f"def __hash__(self):\n    return hash(({''.join(f'self.{field}, ' for field in fields)}))",
    }
    namespace = dict(scope or {})
    exec(sources[name], namespace)
    method = namespace[name]
    method.__defaults__ = defaults
    method.__qualname__ = f"{cls.__qualname__}.{name}"
    return method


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
