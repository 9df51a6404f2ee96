"""The chart route reads its query in one validation: its schema still lists every
parameter, and a repeated parameter keeps each value."""
from fastapi.testclient import TestClient

from kaldra.ziwei.web import create_app
from kaldra.ziwei.web.api import ChartQuery

BIRTH = {"birth": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female"}


def test_the_chart_route_documents_and_reads_every_parameter():
    with TestClient(create_app()) as client:
        listed = client.get("/openapi.json").json()["paths"]["/api/chart"]["get"]["parameters"]
        assert [parameter["name"] for parameter in listed] == list(ChartQuery.model_fields)
        assert next(parameter for parameter in listed if parameter["name"] == "gender")["required"]
        choices = [("select", "sihua_default=quanshu"), ("select", "sihua.geng=quanshu")]
        both = client.get("/api/chart", params=list(BIRTH.items()) + choices)
        first = client.get("/api/chart", params=list(BIRTH.items()) + choices[:1])
        assert both.status_code == first.status_code == 200 and both.json() != first.json()
