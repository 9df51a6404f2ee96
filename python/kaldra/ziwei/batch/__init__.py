"""Charts of many births: for research tables, services and distributed engines.

Births are mappings with the columns of `BIRTH_COLUMNS` (a civil ``when`` or a lunar
date, ``gender``, optionally ``tz``, ``longitude``, ``id`` and the chart options by name;
see `kaldra.ziwei.batch.births`), values as text or typed:

    from kaldra.ziwei import batch

    births = [{"id": "a", "when": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female"}]
    for row in batch.rows(births):
        row["ziwei_palace"], row["ziwei_brightness"]

`charts` yields `Chart` objects; `rows` yields one flat dict per birth (the columns
are described in `kaldra.ziwei.batch.columns`); `chart_table` maps a table of births
(pyarrow or pandas) to a table of rows, so that Dask or Spark can map it over
partitions, each worker process keeping one catalog. The command ``kaldra-ziwei
batch`` runs the same over a CSV file on every core (`kaldra.ziwei.batch.files`).

The names load on first use: the command's writing process imports numpy and pyarrow
only once it has told them to start no thread of their own, so that it can fork its
workers while it has one thread.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

from kaldra.ziwei.lazy import lazy_exports

if TYPE_CHECKING:
    from kaldra.ziwei.batch.births import BIRTH_COLUMNS, BirthOptions
    from kaldra.ziwei.batch.columns import ChartBlock, column_names
    from kaldra.ziwei.batch.tables import (
        BLOCK_SIZE,
        chart_blocks,
        chart_meta,
        chart_schema,
        chart_table,
        charts,
        natal_stars,
        rows,
    )

__all__ = [
    "BIRTH_COLUMNS", "BLOCK_SIZE", "BirthOptions", "ChartBlock", "chart_blocks", "chart_meta", "chart_schema",
    "chart_table", "charts", "column_names", "natal_stars", "rows",
]

_LAZY = {
    "BIRTH_COLUMNS": "births", "BirthOptions": "births", "ChartBlock": "columns", "column_names": "columns",
    **{name: "tables" for name in (
        "BLOCK_SIZE", "chart_blocks", "chart_meta", "chart_schema", "chart_table", "charts", "natal_stars", "rows")},
}

__getattr__, __dir__ = lazy_exports(__name__, _LAZY, globals(), __all__)
