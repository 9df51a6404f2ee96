"""Query parameters read into a model in one validation, for the routes that answer most.

FastAPI reads a query model field by field, which costs a chart request more than a
tenth of a millisecond; `query_of` hands the parameters to the model whole, and its
errors take FastAPI's form, so they are answered as any other. `documented` lists the
model's fields as the route's parameters in the API's schema, as FastAPI would.
"""

from __future__ import annotations

from functools import cache
from typing import Any, get_origin

from fastapi import Request
from fastapi.exceptions import RequestValidationError
from pydantic import BaseModel, ValidationError

__all__ = ["documented", "query_of"]


def query_of[M: BaseModel](model: type[M], request: Request) -> M:
    """The request's query parameters as ``model``; a repeated list field gives each value."""
    parameters = request.query_params
    lists = _list_fields(model)
    values = {name: parameters.getlist(name) if name in lists else value for name, value in parameters.items()}
    try:
        return model.model_validate(values)
    except ValidationError as error:
        raise RequestValidationError([problem | {"loc": ("query", *problem["loc"])}
                                      for problem in error.errors(include_url=False)]) from None


def documented(model: type[BaseModel]) -> dict[str, Any]:
    """The route's ``openapi_extra``: the model's fields as its query parameters."""
    schema = model.model_json_schema()
    required = set(schema.get("required", ()))
    return {"parameters": [
        {"name": name, "in": "query", "required": name in required,
         "schema": {key: value for key, value in field.items() if key != "description"}}
        | ({"description": field["description"]} if "description" in field else {})
        for name, field in schema["properties"].items()]}


@cache
def _list_fields(model: type[BaseModel]) -> frozenset[str]:
    return frozenset(name for name, field in model.model_fields.items() if get_origin(field.annotation) is list)
