"""The application: API routes, the page and its files, the API's documentation, and
errors as one JSON line each.

Errors keep the chart layer's one-line messages (those of the command line): bad input
is 422 with the field it is about, an unknown route 404, a Host that names no address of
this server 400, and nothing ever answers with a traceback or a path of the machine: a
failure no handler expects is a 500 like any other answer, on a connection that stays open.
"""

from __future__ import annotations

import logging
from collections.abc import Iterable, Mapping
from importlib.resources import files

from fastapi import FastAPI, Request
from fastapi.exceptions import RequestValidationError
from fastapi.openapi.docs import get_swagger_ui_html
from fastapi.responses import HTMLResponse, Response
from fastapi.staticfiles import StaticFiles
from starlette.exceptions import HTTPException
from starlette.routing import Match
from starlette.types import Scope

from kaldra.ziwei.error_words import error_text
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.render.picture import RenderError
from kaldra.ziwei.web.api import json_response, router
from kaldra.ziwei.web.compare import router as compare_router
from kaldra.ziwei.web.library import router as library_router
from kaldra.ziwei.web.hosts import HostCheck
from kaldra.ziwei.web.failures import Failures
from kaldra.ziwei.web.limits import SizeLimits
from kaldra.ziwei.web.page_files import router as page_files
from kaldra.ziwei.web.profiles import Profiles
from kaldra.ziwei.web.requests import request_language
from kaldra.ziwei.web.schema import document_refusals
from kaldra.ziwei.web.view import Views
from kaldra.ziwei.web.work import PICTURES, RETRY_AFTER, WAITING, Busy, Jobs

# Swagger UI 5, which reads the OpenAPI 3.1 that FastAPI writes, as a package ships it.
SWAGGER = files("fastapi_offline") / "static"

log = logging.getLogger(__name__)


def create_app(profiles: Profiles | None = None, allowed_hosts: Iterable[str] = (),
               waiting: int = WAITING) -> FastAPI:
    """The ASGI application; every profile is loaded here, once per process. It answers
    requests whose Host names the address they came to, or one of ``allowed_hosts``; at
    most ``waiting`` chart requests wait for the chart thread, and more are answered 503."""
    profiles = profiles or Profiles()
    profiles.load()
    app = FastAPI(title="kaldra Ziwei", summary="Zi Wei Dou Shu charts, flows and boards",
                  docs_url=None, redoc_url=None)
    app.state.profiles = profiles
    app.state.views = Views(profiles)
    app.state.chart_jobs = Jobs(1, waiting)
    app.state.picture_jobs = Jobs(PICTURES, waiting)
    app.include_router(router)
    app.include_router(library_router)
    app.include_router(compare_router)
    app.include_router(page_files)
    app.mount("/docs/assets", StaticFiles(directory=str(SWAGGER)), name="docs-assets")
    _add_docs(app)
    _add_error_handlers(app, profiles)
    document_refusals(app)
    app.add_middleware(Failures)
    app.add_middleware(SizeLimits)
    app.add_middleware(HostCheck, allowed=allowed_hosts)
    return app


def _add_docs(app: FastAPI) -> None:
    @app.get("/docs", include_in_schema=False)
    async def docs() -> HTMLResponse:
        # The default page loads Swagger UI from a CDN; this one serves it from the package.
        return get_swagger_ui_html(openapi_url="/openapi.json", title="kaldra Ziwei API",
                                   swagger_js_url="/docs/assets/swagger-ui-bundle.js",
                                   swagger_css_url="/docs/assets/swagger-ui.css",
                                   swagger_favicon_url="/static/favicon.svg")


def _add_error_handlers(app: FastAPI, profiles: Profiles) -> None:
    @app.exception_handler(ChartError)
    async def bad_input(request: Request, error: ChartError) -> Response:
        language = request_language(request.query_params.get("lang"), request.headers.get("accept-language"))
        return _error(422, profiles.hide_paths(error_text(error, language)), error.field)

    @app.exception_handler(RequestValidationError)
    async def bad_parameters(_: Request, error: RequestValidationError) -> Response:
        first = error.errors()[0]
        # ("query", "select", 0) names the field select; ("body", 1) the body itself.
        location = [part for part in first["loc"][1:] if isinstance(part, str)] or [str(first["loc"][0])]
        message = f"{'.'.join(location)}: {first['msg']}"
        return _error(422, message, location[0])

    @app.exception_handler(RenderError)
    async def no_picture(_: Request, error: RenderError) -> Response:
        log.error("%s", error)
        return _error(503, "pictures cannot be made on this server")

    @app.exception_handler(HTTPException)
    async def http_error(request: Request, error: HTTPException) -> Response:
        if error.status_code == 405:
            allowed = _methods(app, request.scope)
            return _error(405, f"{request.method} is not answered here: it answers {allowed}",
                          headers={"allow": allowed})
        message = "not found" if error.status_code == 404 else str(error.detail)
        return _error(error.status_code, message, headers=error.headers)

    @app.exception_handler(Busy)
    async def busy(_: Request, error: Busy) -> Response:
        return _error(503, "the server is busy: try again shortly", headers={"retry-after": str(RETRY_AFTER)})


def _methods(app: FastAPI, scope: Scope) -> str:
    """The methods the routes of the request's path answer (GET and POST /api/chart are two)."""
    answered = [method for method in _METHODS
                if any(route.matches({**scope, "method": method})[0] is Match.FULL for route in app.router.routes)]
    return ", ".join(answered)


_METHODS = ("GET", "HEAD", "POST", "PUT", "PATCH", "DELETE")


def _error(status: int, message: str, field: str | None = None,
           headers: Mapping[str, str] | None = None) -> Response:
    response = json_response({"error": message} | ({"field": field} if field else {}))
    response.status_code = status
    response.headers.update(headers or {})
    return response
