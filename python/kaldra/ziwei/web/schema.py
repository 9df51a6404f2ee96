"""The API's schema with the refusals every route can give, each answered as an `Error`."""

from __future__ import annotations

from typing import Any

from fastapi import FastAPI

from kaldra.ziwei.web.limits import MAX_BODY, MAX_QUERY

__all__ = ["document_refusals"]

# Answers of the checks before the application: the Host (any route), the query's length
# (any route) and the body's (a route that takes one).
_REFUSALS = {
    "400": ("The Host header names no address of this server (see --allow-host)", True),
    "414": (f"The query string is longer than {MAX_QUERY} bytes", True),
    "413": (f"The body is longer than {MAX_BODY} bytes", False),
}
_ERROR_SCHEMA = {"type": "object", "required": ["error"],
                 "properties": {"error": {"type": "string", "description": "what is wrong, in one line"},
                                "field": {"type": "string", "description": "the parameter it is about"}}}


def document_refusals(app: FastAPI) -> None:
    """Every route's schema lists the refusals it can give, each answered as an `Error`."""
    schema_of_routes = app.openapi

    def openapi() -> dict[str, Any]:
        if app.openapi_schema is not None:
            return app.openapi_schema
        document = schema_of_routes()
        schemas = document.setdefault("components", {}).setdefault("schemas", {})
        schemas["Error"] = _ERROR_SCHEMA
        for framework_own in ("HTTPValidationError", "ValidationError"):  # a 422 is an Error too
            schemas.pop(framework_own, None)
        error = {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}
        for operations in document["paths"].values():
            for operation in operations.values():
                answers = operation.setdefault("responses", {})
                for status, (description, every_route) in _REFUSALS.items():
                    if every_route or "requestBody" in operation:
                        answers[status] = {"description": description}
                for status, answer in answers.items():
                    if status.startswith(("4", "5")):
                        answer["content"] = error
        return document

    app.openapi = openapi  # type: ignore[method-assign]
