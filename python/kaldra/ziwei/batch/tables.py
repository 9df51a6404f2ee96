"""Charts of many births in Python: `Chart` objects, plain rows and Arrow or pandas tables."""

from __future__ import annotations

from collections.abc import Iterable, Iterator, Mapping
from itertools import islice
from pathlib import Path
from typing import TYPE_CHECKING, Any

from kaldra.ziwei.batch.births import BirthOptions, birth_arguments, check_columns
from kaldra.ziwei.batch.block import BirthBlock
from kaldra.ziwei.batch.columns import ChartBlock, chart_block
from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.engine import resolve_engine

if TYPE_CHECKING:
    import pyarrow as pa

__all__ = ["BLOCK_SIZE", "chart_blocks", "chart_meta", "chart_schema", "chart_table", "charts", "natal_stars", "rows"]

# Births read by the engine in one call: large enough to spread the per-column work of a
# block over many births, small enough to keep a block's buffers in a few megabytes.
BLOCK_SIZE = 8192

Profile = str | Path | None
Selection = Mapping[str, object] | None


def charts(births: Iterable[Mapping[str, Any]], *, profile: Profile = None, selection: Selection = None,
           **options: Any) -> Iterator[Chart]:
    """A `Chart` per birth, in order; a birth that cannot be charted raises `ChartError`.
    ``options`` are the chart options of every birth (`BirthOptions`' fields), which a
    birth's own option columns override."""
    defaults = BirthOptions(**options)
    for birth in births:
        arguments = birth_arguments(birth, defaults)
        yield Chart.from_birth(arguments.when, arguments.gender, profile=profile, selection=selection,
                               **arguments.options)


def rows(births: Iterable[Mapping[str, Any]], *, profile: Profile = None, selection: Selection = None,
         **options: Any) -> Iterator[dict[str, Any]]:
    """One flat dict per birth, in order; a birth without a chart has only ``id`` and ``error``."""
    for block in chart_blocks(births, profile=profile, selection=selection, **options):
        yield from block.rows()


def chart_blocks(births: Iterable[Mapping[str, Any]], *, profile: Profile = None, selection: Selection = None,
                 block_size: int = BLOCK_SIZE, **options: Any) -> Iterator[ChartBlock]:
    """The births read `block_size` at a time, each run as one `ChartBlock`."""
    engine = resolve_engine(profile, selection)
    defaults = BirthOptions(**options)
    births = iter(births)
    while block := list(islice(births, block_size)):
        births_of_block = BirthBlock.of_mappings(block)
        yield chart_block(engine, births_of_block, births_of_block.ids, defaults)


def chart_table(births: Any, *, profile: Profile = None, selection: Selection = None, **options: Any) -> Any:
    """A table of rows from a table of births: a pyarrow Table in, a pyarrow Table out;
    a pandas DataFrame in, a DataFrame out. Every birth gets a row, in order; ``error``
    says why a birth has no chart. Needs pyarrow."""
    import pyarrow as pa

    from kaldra.ziwei.batch.arrow import record_batch

    is_pandas = not isinstance(births, (pa.Table, pa.RecordBatch))
    check_columns([str(column) for column in births.columns] if is_pandas else births.schema.names)
    schema = chart_schema(profile=profile, selection=selection)
    text = _text_columns(births)
    if text is not None:
        # Text columns, as a CSV reader gives them: read column by column as they are.
        engine, defaults = resolve_engine(profile, selection), BirthOptions(**options)
        blocks = (BirthBlock.of_table(text.slice(start, BLOCK_SIZE)) for start in range(0, text.num_rows, BLOCK_SIZE))
        batches = [record_batch(chart_block(engine, block, block.ids, defaults), failed_rows=True) for block in blocks]
    else:
        records = births.to_dict("records") if is_pandas else births.to_pylist()
        batches = [record_batch(block, failed_rows=True) for block in chart_blocks(
            records, profile=profile, selection=selection, **options)]
    table = pa.Table.from_batches(batches, schema=schema)
    return _frame(table) if is_pandas else table


def _text_columns(births: Any) -> pa.Table | None:
    """The births (an Arrow table or batch, or a pandas frame) as columns of text when
    every column is text (a column of nothing but empty cells counts too), else None."""
    import pyarrow as pa

    if isinstance(births, pa.RecordBatch):
        births = pa.Table.from_batches([births])
    elif not isinstance(births, pa.Table):
        try:
            births = pa.Table.from_pandas(births, preserve_index=False)
        except (pa.ArrowInvalid, pa.ArrowTypeError):  # a column of mixed types
            return None
    columns = []
    for column in births.columns:
        if pa.types.is_string(column.type) or pa.types.is_large_string(column.type):
            columns.append(column.cast(pa.string()))
        elif column.null_count == len(column):
            columns.append(pa.nulls(len(column), pa.string()))
        else:
            return None
    return pa.table(columns, names=births.schema.names)


def chart_schema(*, profile: Profile = None, selection: Selection = None, for_spark: bool = False) -> pa.Schema:
    """The Arrow schema of `chart_table`'s rows under a profile. ``for_spark``: every
    column of a type Spark has, text for the dictionary-encoded keys and signed numbers
    (every value fits), to cast a table to. Needs pyarrow."""
    from kaldra.ziwei.batch.arrow import schema, spark_schema

    rows = schema(natal_stars(profile=profile, selection=selection))
    return spark_schema(rows) if for_spark else rows


def chart_meta(*, profile: Profile = None, selection: Selection = None) -> Any:
    """An empty pandas DataFrame with the columns and dtypes of `chart_table`'s frames:
    a distributed engine's ``meta``. Needs pyarrow and pandas."""
    return _frame(chart_schema(profile=profile, selection=selection).empty_table())


def _frame(table: pa.Table) -> Any:
    """The table as pandas, every column of the Arrow type it has: the same dtypes for
    every partition, whichever of its cells are empty."""
    import pandas

    return table.to_pandas(types_mapper=pandas.ArrowDtype)


def natal_stars(*, profile: Profile = None, selection: Selection = None) -> tuple[str, ...]:
    """The keys of the profile's natal stars, in the order of the star columns and of the
    arrays of a JSON line."""
    engine = resolve_engine(profile, selection)
    return tuple(star.key for star in engine.stars[:engine.context.natal_star_count])
