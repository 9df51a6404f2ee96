"""The /api/library routes: save, search, open, edit, delete and put back; the access
token; errors that name their field and never the database."""

from __future__ import annotations

import pytest
from fastapi.testclient import TestClient

import kaldra.ziwei.web.library as web_library
from births import LI, WANG
from kaldra.ziwei.cli import main
from kaldra.ziwei.web import create_app

TOKEN = "a-token-of-twenty-chars"


@pytest.fixture
def serve_library(monkeypatch):
    """Configures the server's library as `serve` does; the libraries opened are closed after."""
    monkeypatch.setattr(web_library, "_settings", web_library._settings)
    monkeypatch.setattr(web_library, "_opened", {})

    def serve_library(database, token=None):
        web_library.configure("127.0.0.1", database, token)
        return TestClient(create_app())

    yield serve_library
    for library in web_library._opened.values():
        library.close()


@pytest.fixture
def client(serve_library, database):
    return serve_library(database)


def _add(client, birth=WANG, **fields):
    answer = client.post("/api/library/entries", json={"name": "Wang Li", "birth": birth, **fields})
    assert answer.status_code == 201, answer.text
    return answer.json()


def test_save_search_open_edit_delete_and_undo(client):
    wang = _add(client, notes="first", tags=["Family"])
    li = _add(client, LI, name="李明")
    assert wang["birth"] == WANG and wang["tags"] == ["family"]

    found = client.get("/api/library/entries", params={"q": "贪狼@命宫 tag:family"}).json()
    assert found["total"] == 1 and [entry["uid"] for entry in found["entries"]] == [wang["uid"]]
    page = client.get("/api/library/entries", params={"q": "sort:name", "limit": 1, "offset": 1}).json()
    assert page["total"] == 2 and [entry["name"] for entry in page["entries"]] == ["李明"]

    assert client.get(f"/api/library/entries/{li['uid']}").json() == li
    edited = client.patch(f"/api/library/entries/{wang['uid']}", json={"notes": "second", "birth": LI}).json()
    assert edited["notes"] == "second" and edited["name"] == "Wang Li" and edited["birth"] == LI
    assert client.get("/api/library/entries", params={"q": "pattern:紫府同宫"}).json()["total"] == 2

    removed = client.delete(f"/api/library/entries/{wang['uid']}")
    assert removed.json() == edited
    assert client.get(f"/api/library/entries/{wang['uid']}").status_code == 404
    assert client.post("/api/library/restore", json=removed.json()).status_code == 201
    assert client.get(f"/api/library/entries/{wang['uid']}").json() == edited
    assert client.post("/api/library/restore", json=removed.json()).status_code == 422  # already back

    lines = client.get("/api/library/export").text.splitlines()
    assert len(lines) == 2 and wang["uid"] in lines[0] and li["uid"] in lines[1]  # the oldest first


@pytest.mark.parametrize("method, path, body, status, field, message", [
    ("post", "/api/library/entries", {"name": "x", "birth": {**WANG, "tz": "Mars/Base"}}, 422, "tz", "Mars/Base"),
    ("post", "/api/library/entries", {"name": "x", "birth": {**WANG, "colour": "red"}}, 422, "birth", "colour"),
    ("post", "/api/library/entries", {"name": "", "birth": WANG}, 422, "name", "at least 1"),
    ("post", "/api/library/entries", {"name": "x", "tags": ["a b"], "birth": WANG}, 422, "tags", "spaces"),
    ("post", "/api/library/entries", {"name": " ", "birth": WANG}, 422, "name", "the name must be text"),
    ("get", "/api/library/entries?q=star:nothing", None, 422, "q", "no star 'nothing'"),
    ("get", "/api/library/entries?limit=501", None, 422, "limit", "less than or equal to 500"),
    ("get", "/api/library/entries/ffffffffffff", None, 404, None, "not found"),
    ("patch", "/api/library/entries/zz", {"name": "x"}, 404, None, "not found"),
])
def test_bad_requests(client, method, path, body, status, field, message):
    answer = client.request(method, path, json=body)
    assert answer.status_code == status
    assert message in answer.json()["error"] and answer.json().get("field") == field


def test_every_library_route_checks_the_token(serve_library, tmp_path):
    client = serve_library(str(tmp_path / "library.sqlite3"), TOKEN)
    routes = [("get", "/api/library/entries"), ("post", "/api/library/entries"), ("post", "/api/library/restore"),
              ("get", "/api/library/entries/0123456789ab"), ("patch", "/api/library/entries/0123456789ab"),
              ("delete", "/api/library/entries/0123456789ab"), ("get", "/api/library/export")]
    paths = {path for path in client.get("/openapi.json").json()["paths"] if path.startswith("/api/library")}
    assert paths == {path.replace("0123456789ab", "{uid}") for _, path in routes}
    for headers in ({}, {"Authorization": "Bearer wrong"}, {"Authorization": TOKEN},
                    {"Authorization": f"Basic {TOKEN}"}):
        for method, path in routes:
            answer = client.request(method, path, headers=headers, json={})
            assert answer.status_code == 401, (method, path, headers)
            assert TOKEN not in answer.text
    good = {"Authorization": f"Bearer {TOKEN}"}
    saved = client.post("/api/library/entries", headers=good, json={"name": "x", "birth": WANG})
    assert saved.status_code == 201
    assert client.get("/api/library/entries", headers=good).json()["total"] == 1
    assert client.get("/api/meta").status_code == 200  # the chart routes stay open


@pytest.mark.parametrize("arguments, message", [
    (["--host", "0.0.0.0"], "needs an access token for the library"),
    (["--host", "::"], "needs an access token"),
    (["--host", "example.org"], "needs an access token"),
    (["--token", "short"], "at least 16 characters"),
    (["--token", TOKEN, "--token-file", "x"], "not both"),
    (["--token-file", "/nonexistent/token"], "cannot read the access token file"),
])
def test_serve_refuses_to_start_without_a_token_beyond_loopback(capsys, monkeypatch, arguments, message):
    monkeypatch.setattr(web_library, "_settings", web_library._settings)
    assert main(["serve", "--port", "0", *arguments]) == 2
    err = capsys.readouterr().err
    assert message in err and TOKEN not in err


@pytest.mark.parametrize("kind", ["fifo", "folder"])
def test_a_token_file_that_is_not_a_regular_file_is_refused_at_once(tmp_path, kind):
    import os
    import subprocess
    import sys

    path = tmp_path / "token"
    os.mkfifo(path) if kind == "fifo" else path.mkdir()
    # In a child: reading a FIFO without a writer would block for good.
    finished = subprocess.run([sys.executable, "-m", "kaldra.ziwei", "serve", "--port", "0", "--token-file", str(path)],
                              capture_output=True, text=True, timeout=60)
    assert finished.returncode == 2
    assert "cannot read the access token file" in finished.stderr and "Traceback" not in finished.stderr


@pytest.mark.parametrize("host, loopback", [
    ("127.0.0.1", True), ("127.1.2.3", True), ("::1", True), ("[::1]", True), ("localhost", True),
    ("0.0.0.0", False), ("192.168.1.2", False), ("::", False), ("box.local", False),
])
def test_loopback_addresses(host, loopback):
    assert web_library.is_loopback(host) is loopback


def test_a_token_file_is_read_and_its_token_required(serve_library, tmp_path, monkeypatch):
    token_file = tmp_path / "token"
    token_file.write_text(TOKEN + "\n", encoding="utf-8")
    web_library.configure("0.0.0.0", str(tmp_path / "library.sqlite3"), token_file=str(token_file))
    client = TestClient(create_app())
    assert client.get("/api/library/entries").status_code == 401
    assert client.get("/api/library/entries", headers={"Authorization": f"Bearer {TOKEN}"}).status_code == 200
