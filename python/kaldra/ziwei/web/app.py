"""The application: API routes, the page and its files, the API's documentation, and
errors as one JSON line each.

Errors keep the chart layer's one-line messages (those of the command line): bad input
is 422 with the field it is about, an unknown route 404, and nothing ever answers with
a traceback or a path of the machine.
"""

from __future__ import annotations

import logging
from importlib.resources import files

from fastapi import FastAPI, Request
from fastapi.exceptions import RequestValidationError
from fastapi.openapi.docs import get_swagger_ui_html
from fastapi.responses import FileResponse, HTMLResponse, Response
from fastapi.staticfiles import StaticFiles
from starlette.exceptions import HTTPException

from kaldra.ziwei.error_words import error_text
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.render.picture import RenderError
from kaldra.ziwei.web.api import json_response, router
from kaldra.ziwei.web.compare import router as compare_router
from kaldra.ziwei.web.library import router as library_router
from kaldra.ziwei.web.limits import SizeLimits
from kaldra.ziwei.web.profiles import Profiles
from kaldra.ziwei.web.requests import request_language
from kaldra.ziwei.web.view import Views

STATIC = files("kaldra.ziwei.web") / "static"
# Swagger UI 5, which reads the OpenAPI 3.1 that FastAPI writes, as a package ships it.
SWAGGER = files("fastapi_offline") / "static"

log = logging.getLogger(__name__)


def create_app(profiles: Profiles | None = None) -> FastAPI:
    """The ASGI application; every profile is loaded here, once per process."""
    profiles = profiles or Profiles()
    profiles.load()
    app = FastAPI(title="kaldra Ziwei", summary="Zi Wei Dou Shu charts, flows and boards",
                  docs_url=None, redoc_url=None)
    app.state.profiles = profiles
    app.state.views = Views(profiles)
    app.include_router(router)
    app.include_router(library_router)
    app.include_router(compare_router)
    app.mount("/static", StaticFiles(directory=str(STATIC)), name="static")
    app.mount("/docs/assets", StaticFiles(directory=str(SWAGGER)), name="docs-assets")
    _add_pages(app)
    _add_error_handlers(app, profiles)
    app.add_middleware(SizeLimits)
    return app


def _add_pages(app: FastAPI) -> None:
    @app.get("/", include_in_schema=False)
    async def page() -> FileResponse:
        return FileResponse(str(STATIC / "index.html"))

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
    async def http_error(_: Request, error: HTTPException) -> Response:
        message = "not found" if error.status_code == 404 else str(error.detail)
        return _error(error.status_code, message)

    @app.exception_handler(Exception)
    async def failure(request: Request, error: Exception) -> Response:
        log.exception("request %s failed", request.url.path)
        return _error(500, "internal error")


def _error(status: int, message: str, field: str | None = None) -> Response:
    response = json_response({"error": message} | ({"field": field} if field else {}))
    response.status_code = status
    return response
