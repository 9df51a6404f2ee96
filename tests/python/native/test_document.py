"""kaldra.ziwei._document: a chart's palaces joined from fragments into one string of
the narrowest width that holds its widest character."""
from datetime import datetime

import pytest

from kaldra.ziwei._document import ChartText, palace_signs
from kaldra.ziwei.chart import Chart
from kaldra.ziwei.chart.json_text import palace_fragments
from kaldra.ziwei.vocabulary import OLDEST_AGE

LUNAR = 1  # small limits from the lunar year, the default


@pytest.fixture(scope="module")
def chart():
    return Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz="Asia/Shanghai")


def joined_in_python(chart, fragments, head, tail):
    """The same text, joined here from the chart's native reading."""
    heads, brightness, marks, branches, stems, palace_names = fragments
    _, summary, rows, _, levels, masks = chart._native.reading(OLDEST_AGE, LUNAR)
    body = summary[2]

    def star(star_id):
        mask = masks[star_id]
        joined_marks = ",".join(marks[bit] for bit in range(16) if mask >> bit & 1)
        return f'{heads[star_id]}{brightness[levels[star_id] + 1]},"transformations":[{joined_marks}]}}'

    palaces = ",".join(
        f'{{"index":{index},"name":{palace_names[index]},"branch":{branches[branch]},"stem":{stems[stem]},'
        f'"is_body":{"true" if branch == body else "false"},"stars":[{",".join(map(star, star_ids))}],'
        f'"decade":{{"start":{start},"end":{end}}},"small_limit_ages":[{",".join(map(str, ages))}]}}'
        for index, (branch, stem, start, end, ages, star_ids) in enumerate(rows))
    return f"{head}[{palaces}]{tail}"


def with_star_name(fragments, star_id, name):
    heads = list(fragments[0])
    heads[star_id] = heads[star_id].replace('"name":"', f'"name":"{name}', 1)
    return (heads, *fragments[1:])


def life_palace_star(chart):
    return next(chart._engine.context.find_star(star.key) for star in chart.life_palace.stars)


@pytest.mark.parametrize("language, name, head, width", [
    ("en", "", "{", "ascii"),            # English names: every character ASCII
    ("en", "é", "{", "latin-1"),         # one star's name past ASCII
    ("en", "", '{"é":0,', "latin-1"),    # the head alone past ASCII
    ("zh", "", "{", "2 bytes"),          # Chinese names
    ("zh", "𠀀", "{", "4 bytes"),        # a name beyond the basic plane
    ("en", "", '{"𠀀":0,', "4 bytes"),   # the head alone beyond it
])
def test_the_text_is_the_fragments_joined_in_the_widest_width_they_need(chart, language, name, head, width):
    fragments = palace_fragments(chart._engine, language)
    if name:
        fragments = with_star_name(fragments, life_palace_star(chart), name)
    text = ChartText(*fragments).document(chart._native, head, "}", OLDEST_AGE, LUNAR)
    expected = joined_in_python(chart, fragments, head, "}")
    # Equal strings of another width compare unequal: the text must be canonical.
    assert text == expected
    assert {"ascii": text.isascii(), "latin-1": max(text) == "é", "2 bytes": "\uffff" >= max(text) > "\xff",
            "4 bytes": max(text) == "𠀀"}[width]


def test_a_star_beyond_the_basic_plane_not_in_this_chart_leaves_it_narrow(chart):
    fragments = palace_fragments(chart._engine, "en")
    placed = {chart._engine.context.find_star(star.key) for palace in chart.palaces for star in palace.stars}
    elsewhere = next(star_id for star_id in range(len(fragments[0])) if star_id not in placed)
    fragments = with_star_name(fragments, elsewhere, "𠀀")
    text = ChartText(*fragments).document(chart._native, "", "", OLDEST_AGE, LUNAR)
    assert text.isascii() and text == joined_in_python(chart, fragments, "", "")


def test_palace_signs_are_the_branch_and_stem_of_each_palace_in_order(chart):
    signs = palace_signs(chart._native)
    assert [(signs[2 * index], signs[2 * index + 1]) for index in range(12)] == [
        (palace.branch.index, palace.stem.index) for palace in chart.palaces]


@pytest.mark.parametrize("counts, message", [
    ((11, 10, 12), "12 branches"),
    ((12, 9, 12), "10 stems"),
    ((12, 10, 13), "12 palace names"),
])
def test_the_signs_and_palace_names_must_be_complete(counts, message):
    branches, stems, names = (['""'] * count for count in counts)
    with pytest.raises(ValueError, match=message):
        ChartText([], ["null"], [], branches, stems, names)


def test_a_chart_with_a_star_or_a_mark_the_fragments_lack_is_refused(chart):
    heads, brightness, marks, branches, stems, names = palace_fragments(chart._engine, "en")
    for fragments in ((heads[:1], brightness, marks, branches, stems, names),
                      (heads, brightness[:1], marks, branches, stems, names),
                      (heads, brightness, [], branches, stems, names)):
        with pytest.raises(IndexError):
            ChartText(*fragments).document(chart._native, "", "", OLDEST_AGE, LUNAR)
