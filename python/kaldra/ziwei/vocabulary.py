"""The engine's vocabularies, indexed by the codes it reports, and its fixed counts."""

from __future__ import annotations

from kaldra.ziwei.errors import ChartError

GENDERS = ("male", "female")
CATEGORIES = ("major", "lucky", "minor", "malefic", "cycle", "other")
TRANSFORMATION_KINDS = ("lu", "quan", "ke", "ji")
CHAIN_STARTS = ("ji", "lu")  # the kinds a transformation chain may start with; every later step follows ji
# Transformation mark m is kind m % 4 cast by source m // 4.
TRANSFORMATION_SOURCES = ("birth_year", "palace_stem", "opposite_palace_stem")
FLOW_LEVELS = ("decade", "year", "month", "day", "hour")
FLOW_BOUNDARIES = ("solar", "lunar")
CHILDHOOD_STRATEGIES = ("traditional", "year_by_year")
PILLARS = ("year", "month", "day", "hour")
# The earthly branches by the engine's codes 0 (子) .. 11 (亥): keys and characters.
BRANCH_KEYS = ("zi", "chou", "yin", "mao", "chen", "si", "wu", "wei", "shen", "you", "xu", "hai")
BRANCH_SYMBOLS = "子丑寅卯辰巳午未申酉戌亥"

# Keys of a selection dict: one option name each, or a map of star or stem key to option.
SELECTION_OPTIONS = ("placement_default", "brightness_default", "sihua_default", "masters", "longevity")
SELECTION_MAPS = ("placement", "brightness", "sihua")

# Language codes of boards, pictures and JSON names: "zh" is simplified Chinese.
LANGUAGES = ("zh", "zh-Hans", "zh-Hant", "en")
_SCRIPTS = {"zh": "zh_hans", "zh-Hans": "zh_hans", "zh-Hant": "zh_hant", "en": "en"}

NO_STAR = 65535
PALACE_COUNT = 12
OLDEST_AGE = 120  # small-limit ages are listed up to this virtual age


def choice(what: str, value: str, choices: tuple[str, ...]) -> int:
    """The code of ``value`` in a vocabulary; a value outside it is the caller's error."""
    if value not in choices:
        raise ChartError(f"{what} must be one of {', '.join(choices)}; got {value!r}")
    return choices.index(value)


def script_of(language: str) -> str:
    """The script a language code is written in: "zh_hans", "zh_hant" or "en"."""
    script = _SCRIPTS.get(language)
    if script is None:
        raise ChartError(f"language must be one of {', '.join(LANGUAGES)}; got {language!r}")
    return script
