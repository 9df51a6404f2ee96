"""The Host header against DNS rebinding: a request is answered only when its Host names
the address it came to (on loopback: localhost, 127.0.0.1 or [::1]) or a name allowed."""
import pytest
from fastapi.testclient import TestClient

from kaldra.ziwei.web import create_app
from kaldra.ziwei.web.hosts import host_name


@pytest.fixture(scope="module")
def app():
    return create_app(allowed_hosts=["Charts.Example"])


@pytest.mark.parametrize(("address", "host", "answered"), [
    ("127.0.0.1", "localhost", True),
    ("127.0.0.1", "localhost:8000", True),
    ("127.0.0.1", "127.0.0.1:9999", True),  # any port: a forwarded one too
    ("127.0.0.1", "[::1]:8000", True),
    ("127.0.0.1", "LocalHost.", True),
    ("127.0.0.1", "charts.example:8000", True),  # allowed by name
    ("127.0.0.1", "evil.example", False),  # a name rebound to 127.0.0.1
    ("127.0.0.1", "evil.example:8000", False),
    ("127.0.0.1", "localhost.evil.example", False),
    ("127.0.0.1", "192.0.2.7", False),
    ("127.0.0.1", "", False),
    ("192.0.2.7", "192.0.2.7:8000", True),  # beyond loopback: the address itself
    ("192.0.2.7", "localhost", False),
    ("192.0.2.7", "charts.example", True),
    ("192.0.2.7", "evil.example", False),
    ("testserver", "testserver", True),  # the test client's own name, the address it asks
])
def test_only_the_servers_own_names_are_answered(app, address, host, answered):
    with TestClient(app, base_url=f"http://{address}:8000") as client:
        answer = client.get("/api/meta", headers={"host": host})
    if answered:
        assert answer.status_code == 200
    else:
        assert answer.status_code == 400
        assert answer.json() == {"error": f"this server does not answer to the host {host_name(host)!r}: ask for it "
                                          f"by its address, or start it with --allow-host {host_name(host)}"}


@pytest.mark.parametrize(("header", "name"), [
    ("localhost:8000", "localhost"), ("[::1]:8000", "::1"), ("[::1]", "::1"), ("::1", "::1"),
    ("Example.ORG.", "example.org"), (" example.org ", "example.org"),
])
def test_a_host_header_is_read_without_its_port(header, name):
    assert host_name(header) == name
