"""Reading a chart: palace relations, borrowed stars, palace-stem flights, star marks and
transformation chains, checked against two charts worked by hand.

1990-05-17 14:30 Shanghai, female (lunar 庚午 month 4 day 23, hour 未): life 戌, earth 5,
紫微 申. Five tigers for 庚 start 寅 at 戊, so the palace stems run 寅戊 卯己 辰庚 巳辛 午壬
未癸 申甲 酉乙 戌丙 亥丁 子戊 丑己. Majors: 紫微天府 申, 天机 未, 太阳 巳, 武曲 辰, 天同 卯,
廉贞天相 子, 太阴 酉, 贪狼 戌, 巨门 亥, 天梁 丑, 七杀 寅, 破军 午; 文昌 卯 (戌 back 7 hours),
文曲 亥 (辰 on 7), 左辅 and 右弼 未 (month 4). Every branch holds a major star.

1984-03-15 10:30 Shanghai, male (甲子 month 2 day 13, hour 巳): life 戌, fire 6, 紫微 亥,
天府 巳. Majors: 紫微七杀 亥, 天机天梁 戌, 太阳巨门 申, 武曲贪狼 未, 天同太阴 午, 廉贞破军 卯,
天府 巳, 天相 酉; 子 丑 寅 辰 are empty.
"""
from datetime import datetime

import pytest

from kaldra.ziwei.chart.chart import Chart, ChartError
from kaldra.ziwei.reading.chains import chains_of
from kaldra.ziwei.reading.read import flights_of, reading_of

BRANCHES = "子丑寅卯辰巳午未申酉戌亥"


def branch(character: str) -> int:
    return BRANCHES.index(character)


@pytest.fixture(scope="module")
def chart_1990():
    return Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz="Asia/Shanghai")


@pytest.fixture(scope="module")
def chart_1984():
    return Chart.from_birth(datetime(1984, 3, 15, 10, 30), "male", tz="Asia/Shanghai")


# --- relations ------------------------------------------------------------------------


def test_relations_of_the_life_palace(chart_1984):
    life = reading_of(chart_1984).palace(branch("戌"))
    assert life.name.zh_hans == "命宫"
    assert life.opposite.branch == branch("辰") and life.opposite.name.zh_hans == "迁移"
    assert [view.branch for view in life.trines] == [branch("寅"), branch("午")]
    assert [view.name.zh_hans for view in life.square] == ["命宫", "迁移", "官禄", "财帛"]
    assert [view.branch for view in life.neighbours] == [branch("酉"), branch("亥")]


@pytest.mark.parametrize(("where", "borrowed"), [
    ("寅", ["taiyang", "jumen"]),  # empty; 申 across holds 太阳 巨门
    ("子", ["tiantong", "taiyin"]),  # empty; 午 across
    ("辰", ["tianji", "tianliang"]),  # empty; 戌 across
    ("丑", ["wuqu", "tanlang"]),  # empty; 未 across
    ("戌", []),  # 天机 天梁 stand here
    ("巳", []),  # 天府 alone is a major star
])
def test_an_empty_palace_borrows_the_majors_across(chart_1984, where, borrowed):
    view = reading_of(chart_1984).palace(branch(where))
    assert view.is_empty == bool(borrowed)
    assert [star.key for star in view.borrowed] == borrowed


def test_star_queries_take_keys_and_names(chart_1984):
    life = reading_of(chart_1984).palace(branch("戌"))
    assert life.has("tianji", "天梁") and life.has("Tian Ji")
    assert not life.has("tianji", "ziwei")
    assert life.has_any("ziwei", "天機") and not life.has_any("ziwei", "taiyang")
    assert life.lacks("ziwei", "taiyang") and not life.lacks("ziwei", "tianliang")
    with pytest.raises(ChartError, match="unknown star 'nosuchstar'"):
        life.has("nosuchstar")


def test_a_flow_layer_names_palaces_from_its_own_life_palace(chart_1990):
    # 2024 is 甲辰: the year's life palace stands on 辰, the natal travel palace; 戌 across it
    # is the year's travel palace.
    reading = reading_of(chart_1990, chart_1990.flow(datetime(2024, 6, 1, 12), deepest="year"))
    year_life = reading.palace(branch("辰"), "year")
    assert year_life.name.zh_hans == "命宫"
    assert reading.palace(branch("辰")).name.zh_hans == "迁移"
    assert year_life.opposite.name.zh_hans == "迁移" and year_life.opposite.branch == branch("戌")
    assert reading.find_palace("命宫", "year").branch == branch("辰")
    with pytest.raises(ChartError, match="no hour layer"):
        reading.palace(0, "hour")


def test_a_flow_layer_view_holds_that_layer_s_flow_stars(chart_1990):
    # 2024 甲辰: the year's 禄存 (流禄) stands on 寅, 甲's 禄 branch; the natal view of 寅 has none.
    reading = reading_of(chart_1990, chart_1990.flow(datetime(2024, 6, 1, 12), deepest="year"))
    assert reading.palace(branch("寅"), "year").has("liu_lucun")
    assert reading.palace(branch("寅")).lacks("liu_lucun")


@pytest.mark.parametrize(("text", "where"), [("命宫", "戌"), ("命宮", "戌"), ("Life", "戌"), ("life", "戌"),
                                             ("福德", "子"), ("子", "子"), ("zi", "子")])
def test_a_palace_is_found_by_name_or_branch(chart_1990, text, where):
    assert reading_of(chart_1990).find_palace(text).branch == branch(where)


def test_an_unknown_palace_is_refused(chart_1990):
    with pytest.raises(ChartError, match="no palace '命'"):
        reading_of(chart_1990).find_palace("命")
    with pytest.raises(ChartError, match="a branch is 0 .子. to 11 .亥.; got 12"):
        reading_of(chart_1990).palace(12)


# --- flights --------------------------------------------------------------------------

# (palace, kind, star, where it stands, self, into the opposite)
FLIGHTS_1990 = [
    ("戌", "lu", "tiantong", "卯", False, False),  # 丙: 同禄 机权 昌科 廉忌
    ("戌", "ji", "lianzhen", "子", False, False),
    ("酉", "ji", "taiyin", "酉", True, False),  # 乙: 太阴忌 in 酉 itself
    ("辰", "quan", "wuqu", "辰", True, False),  # 庚: 武曲权 in 辰 itself
    ("巳", "lu", "jumen", "亥", False, True),  # 辛: 巨门禄 into 亥 across
    ("巳", "ke", "wenqu", "亥", False, True),  # 辛: 文曲科 into 亥 across
    ("巳", "quan", "taiyang", "巳", True, False),  # 辛: 太阳权 at home
    ("午", "ke", "zuofu", "未", False, False),  # 壬: 左辅科, 左辅 on 未 for month 4
]


@pytest.mark.parametrize(("palace", "kind", "star", "target", "is_self", "opposite"), FLIGHTS_1990)
def test_flights_of_a_palace_stem(chart_1990, palace, kind, star, target, is_self, opposite):
    flights = reading_of(chart_1990).palace(branch(palace)).flights
    flight = next(flight for flight in flights if flight.kind == kind)
    assert (flight.star, flight.target) == (star, branch(target))
    assert (flight.is_self, flight.into_opposite) == (is_self, opposite)


def test_chart_flights_cover_every_palace_in_order(chart_1990):
    flights = flights_of(chart_1990)
    assert len(flights) == 48
    assert [flight.kind for flight in flights[:4]] == ["lu", "quan", "ke", "ji"]
    assert flights[0].source == branch("戌")  # the life palace first


def test_flights_follow_the_selected_transformation_table():
    # With the 全书 table, 庚 casts 阳禄 武权 同科 阴忌 instead of 阳禄 武权 阴科 同忌.
    chart = Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz="Asia/Shanghai",
                             selection={"sihua": {"geng": "quanshu"}})
    flights = {flight.kind: flight.star for flight in reading_of(chart).palace(branch("辰")).flights}
    assert flights == {"lu": "taiyang", "quan": "wuqu", "ke": "tiantong", "ji": "taiyin"}


def test_star_marks_by_source(chart_1990):
    # 太阳: birth-year lu (庚); year ji (甲辰 2024); lu from 辰's 庚, quan from 巳's 辛, ji from 申's 甲.
    reading = reading_of(chart_1990, chart_1990.flow(datetime(2024, 6, 1, 12), deepest="year"))
    marks = {(mark.source, mark.kind, mark.palace) for mark in reading.star_marks("太阳")}
    assert marks == {("birth_year", "lu", None), ("year", "ji", None), ("palace_stem", "lu", branch("辰")),
                     ("palace_stem", "quan", branch("巳")), ("palace_stem", "ji", branch("申"))}


def test_incoming_flights(chart_1990):
    # Into 亥 (巨门 文曲): 巳's 辛 (巨门禄, 文曲科), 卯's and 丑's 己 (文曲忌), 亥's own 丁 (巨门忌), and
    # 未's 癸 (巨门权).
    incoming = reading_of(chart_1990).palace(branch("亥")).incoming
    assert sorted((BRANCHES[flight.source], flight.star, flight.kind) for flight in incoming) == [
        ("丑", "wenqu", "ji"), ("亥", "jumen", "ji"), ("卯", "wenqu", "ji"), ("巳", "jumen", "lu"),
        ("巳", "wenqu", "ke"), ("未", "jumen", "quan")]


# --- relations practitioners ask for ------------------------------------------------------


@pytest.mark.parametrize("pair", ["子丑", "寅亥", "卯戌", "辰酉", "巳申", "午未"])
def test_the_hidden_partner_is_the_six_harmonies_pair(chart_1984, pair):
    reading = reading_of(chart_1984)
    first, second = (branch(character) for character in pair)
    assert reading.palace(first).hidden_partner.branch == second
    assert reading.palace(second).hidden_partner.branch == first


def test_the_life_palace_s_hidden_partner_by_name(chart_1984):
    # Life 戌; 卯 is seven palaces on in the method's order (戌 酉 申 未 午 巳 辰 卯): the friends' palace.
    assert reading_of(chart_1984).palace(branch("戌")).hidden_partner.name.zh_hans == "交友"


def test_a_ji_strikes_the_palace_across(chart_1990):
    # Birth year 庚: 天同忌, 天同 on 卯, strikes 酉. Into 酉 also strike 辰's 庚 (天同忌 on 卯) and
    # 巳's 辛 (文昌忌, 文昌 on 卯). 午 is struck only by 戌's 丙 (廉贞忌, 廉贞 on 子).
    reading = reading_of(chart_1990)
    first = reading.ji_strikes()[0]
    assert (first.source, first.star, first.lands, first.strikes) == ("birth_year", "tiantong", branch("卯"),
                                                                      branch("酉"))
    assert sorted((strike.source, strike.star, strike.palace) for strike in reading.palace(branch("酉")).struck_by) \
        == [("birth_year", "tiantong", None), ("palace_stem", "tiantong", branch("辰")),
            ("palace_stem", "wenchang", branch("巳"))]
    assert [(strike.star, strike.palace) for strike in reading.palace(branch("午")).struck_by] == [
        ("lianzhen", branch("戌"))]


def test_a_flow_layer_s_ji_strikes_too(chart_1990):
    # 2024: the decade on 未 (癸) casts 贪狼忌, 贪狼 on 戌, striking 辰; the year 甲 casts 太阳忌, 太阳
    # on 巳, striking 亥.
    reading = reading_of(chart_1990, chart_1990.flow(datetime(2024, 6, 1, 12), deepest="year"))
    layers = [(strike.source, strike.star, BRANCHES[strike.strikes]) for strike in reading.ji_strikes()
              if strike.source in ("decade", "year")]
    assert layers == [("decade", "tanlang", "辰"), ("year", "taiyang", "亥")]


@pytest.mark.parametrize(("where", "centrifugal", "centripetal"), [
    ("亥", [("jumen", "ji")], [("巳", "jumen", "lu"), ("巳", "wenqu", "ke")]),  # 亥 丁 巨门忌; 巳 辛 across
    ("巳", [("taiyang", "quan")], []),  # 辛 太阳权 at home; 亥's 丁 (阴 同 机 巨) has no star on 巳
    ("酉", [("taiyin", "ji")], []),  # 乙 太阴忌 at home; 卯's 己 (武 贪 梁 曲) has no star on 酉
    ("寅", [], []),  # 七杀: 寅's 戊 and 申's 甲 transform neither
])
def test_centrifugal_and_centripetal_self_transformations(chart_1990, where, centrifugal, centripetal):
    view = reading_of(chart_1990).palace(branch(where))
    assert [(flight.star, flight.kind) for flight in view.centrifugal] == centrifugal
    assert [(BRANCHES[flight.source], flight.star, flight.kind) for flight in view.centripetal] == centripetal


def test_the_json_names_self_transformations_and_strikes(chart_1990):
    from kaldra.ziwei.reading.export import reading_dict

    flights = {entry["palace"]: entry["flights"] for entry in reading_dict(reading_of(chart_1990))["flights"]}
    by_kind = {flight["kind"]: flight for flight in flights["si"]}  # 巳 辛: 巨门禄 亥, 太阳权 巳, 文昌忌 卯
    assert by_kind["lu"]["self_transformation"] == "centripetal"
    assert by_kind["quan"]["self_transformation"] == "centrifugal"
    assert by_kind["ke"]["self_transformation"] == "centripetal"  # 文曲 on 亥
    assert by_kind["ji"]["self_transformation"] is None and by_kind["ji"]["strikes"] == "you"
    assert by_kind["lu"]["strikes"] is None


@pytest.mark.parametrize(("year", "decade", "beyond"), [
    (2110, 12, False),  # virtual age 121: the twelfth decade (115-124, on 亥)
    (2125, 14, True),  # age 136: past the twelfth, the decades would come round to 酉 again
])
def test_a_decade_past_the_twelfth_is_beyond_the_span(chart_1990, year, decade, beyond):
    from kaldra.ziwei.reading.export import chart_document

    flow = chart_1990.flow(datetime(year, 7, 1, 12), deepest="year")
    assert flow.decade.index == decade
    reading = reading_of(chart_1990, flow)
    assert reading.frame("decade").beyond_span is beyond and reading.frame("year").beyond_span is False
    assert chart_document(reading, flow, language="en")["flow"]["decade"]["beyond_span"] is beyond


# --- chains ---------------------------------------------------------------------------


@pytest.mark.parametrize(("start", "kind", "palaces"), [
    # 戌丙 廉贞忌 -> 子; 子戊 天机忌 -> 未; 未癸 贪狼忌 -> 戌, come round.
    ("戌", "ji", "戌子未戌"),
    # 酉乙 太阴忌 stays in 酉.
    ("酉", "ji", "酉酉"),
    # 申甲 太阳忌 -> 巳; 巳辛 文昌忌 -> 卯; 卯己 文曲忌 -> 亥; 亥丁 巨门忌 stays.
    ("申", "ji", "申巳卯亥亥"),
    # 亥丁 太阴禄 -> 酉; then 酉乙 太阴忌 stays in 酉.
    ("亥", "lu", "亥酉酉"),
])
def test_chains(chart_1990, start, kind, palaces):
    from kaldra.ziwei.reading.chains import chain_from

    chain = chain_from(reading_of(chart_1990), branch(start), kind)
    assert "".join(BRANCHES[palace] for palace in chain.palaces) == palaces
    assert chain.closes
    assert [step.kind for step in chain.steps] == [kind] + ["ji"] * (len(chain.steps) - 1)


def test_flow_chains_start_from_the_decade_and_year_stems(chart_1990):
    # At 2024-06-01 the decade (ages 35-44) stands on 未 (癸): 贪狼忌 -> 戌, then the natal run
    # 戌 -> 子 -> 未, and 未 comes round. The year 甲辰 starts at 辰: 太阳忌 -> 巳 -> 卯 -> 亥 ⟲.
    chains = chains_of(chart_1990, "ji", chart_1990.flow(datetime(2024, 6, 1, 12), deepest="year"))
    assert len(chains) == 14
    decade, year = chains[-2:]
    assert (decade.origin, year.origin) == ("decade", "year")
    assert "".join(BRANCHES[palace] for palace in decade.palaces) == "未戌子未"
    assert "".join(BRANCHES[palace] for palace in year.palaces) == "辰巳卯亥亥"


def test_a_chain_starts_only_from_ji_or_lu(chart_1990):
    with pytest.raises(ChartError, match="a chain starts from ji or lu"):
        chains_of(chart_1990, "ke")


# --- the deprecated months shortcut -----------------------------------------------------


@pytest.mark.parametrize("rule", [None, "split_at_16", "as_previous_month", "as_next_month", "own_position"])
def test_chart_months_count_a_leap_month_as_the_timeline_does(chart_1990, rule):
    # Lunar 2023 repeats its second month (闰二月); the shortcut reads it by the timeline's rule.
    from kaldra.ziwei.reading import timeline

    arguments = () if rule is None else (rule,)
    with pytest.warns(DeprecationWarning, match="Chart.months"):
        shortcut = chart_1990.months(2023, *arguments)
    assert shortcut == timeline.months(chart_1990, 2023, *arguments)
    assert [(entry.month, entry.is_leap) for entry in shortcut.months][:4] == [(1, False), (2, False), (2, True),
                                                                             (3, False)]
