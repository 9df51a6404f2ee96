"""The comparison on the page in a real browser: a second birth entered in its own form
beside the chart on screen, both boards drawn with the other chart's stars by branch.
The pair is pair 1 of test_compare (its derivation there); screenshots go to
build/screenshots/compare-*.png."""
from urllib.parse import urlencode

import pytest
from selenium.webdriver.common.by import By

from api.test_web_page import browser, server, snap, state_of, wait  # noqa: F401  the page's server and browser

pytestmark = pytest.mark.plain_only

CHART_A = {"birth": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female", "at": "2024-06-01T12:00+08:00",
           "level": "year"}
CHART_B = {"b_birth": "1984-03-15T10:30", "b_tz": "Asia/Shanghai", "b_gender": "male"}
# (language, A's 戌 receives B's 天机 天梁, B's 申 receives A's 紫微 天府, B's birth-year 忌 太阳 on A's 巳,
#  the first row of A's stems into B: its life palace 丙 flies 天同禄 into B's 财帛 午)
WORDS = {
    "zh": (["天机", "天梁"], ["紫微", "天府"], "乙生年化忌 太阳", ["命宫 戌", "丙", "天同 → 财帛 午"]),
    "en": (["Tian Ji", "Tian Liang"], ["Zi Wei", "Tian Fu"], "B Birth year Hua Ji: Tai Yang",
           ["Life Xu", "Bing", "Tian Tong → Wealth Wu"]),
}


def cells(browser, side):
    return browser.find_elements(By.CSS_SELECTOR, f".compare-board.side-{side} .palace")


def other_stars(browser, side, branch):
    """The other chart's major stars in a palace of ``side``'s board."""
    return [star.text for star in browser.find_elements(
        By.CSS_SELECTOR, f'.compare-board.side-{side} .palace[data-branch="{branch}"] .stars.other .star.major')]


def open_page(browser, server, query):
    browser.get(f"{server}/?{urlencode(query)}")
    wait(browser, lambda: browser.find_elements(By.CSS_SELECTOR, "#compare:not([hidden]) #compare-form"))


def fill_chart_b(browser, birth="1984-03-15", time="10:30", zone="Asia/Shanghai"):
    # A date input takes its value in the browser's locale when typed; set it as the page reads it.
    for name, value in (("b_date", birth), ("b_time", time)):
        browser.execute_script("arguments[0].value = arguments[1]", browser.find_element(By.ID, name), value)
    tz = browser.find_element(By.ID, "b_tz")
    tz.clear()
    tz.send_keys(zone)
    browser.find_element(By.CSS_SELECTOR, 'input[name="b_gender"][value="male"]').click()
    browser.find_element(By.CSS_SELECTOR, "#compare-form button[type=submit]").click()


@pytest.mark.parametrize("lang", list(WORDS))
def test_a_second_birth_is_read_with_the_chart_on_screen(server, browser, lang):
    life, spouse, landing, row = WORDS[lang]
    open_page(browser, server, CHART_A | {"lang": lang})
    assert browser.find_element(By.ID, "compare-view").get_attribute("hidden") is not None
    fill_chart_b(browser)
    wait(browser, lambda: len(cells(browser, "a")) == 12 and len(cells(browser, "b")) == 12)
    assert state_of(browser) == CHART_A | CHART_B | {"lang": lang}
    assert other_stars(browser, "a", "xu") == life
    assert other_stars(browser, "b", "shen") == spouse
    badges = browser.find_elements(By.CSS_SELECTOR, '.compare-board.side-a .palace[data-branch="si"] .badge')
    assert landing in [badge.text for badge in badges]
    first_row = browser.find_element(By.CSS_SELECTOR, ".compare-flights tr:nth-child(2)")
    assert [cell.text for cell in first_row.find_elements(By.CSS_SELECTOR, "th, td")][:3] == row
    # A's life palace 丙 flies 天同 into B's 午, 天机 into 戌, 文昌 into 巳, 廉贞 into 卯.
    browser.find_element(By.CSS_SELECTOR, '.compare-board.side-a .palace[data-branch="xu"]').click()
    receiving = browser.find_elements(By.CSS_SELECTOR, ".compare-board.side-b .palace.receives")
    assert {cell.get_attribute("data-branch") for cell in receiving} == {"wu", "xu", "si", "mao"}
    assert len(browser.find_elements(By.CSS_SELECTOR, ".compare-board.side-b .flight-mark")) == 4
    width, page_width = browser.execute_script("return [innerWidth, document.documentElement.scrollWidth]")
    assert page_width == width  # the wide tables scroll within their own box
    browser.execute_script("document.querySelector('#compare').scrollIntoView()")
    snap(browser, f"compare-{lang}")
    # Closing the comparison leaves chart A alone in the URL.
    browser.find_element(By.ID, "compare-close").click()
    wait(browser, lambda: not cells(browser, "a"))
    assert state_of(browser) == CHART_A | {"lang": lang}


def test_chart_b_s_errors_stand_beside_its_fields(server, browser):
    open_page(browser, server, CHART_A | {"lang": "zh"})
    browser.find_element(By.CSS_SELECTOR, "#compare-form button[type=submit]").click()
    assert browser.find_element(By.CSS_SELECTOR, '[data-b-for="b_birth"]').text == "请填写出生日期"
    assert browser.find_element(By.CSS_SELECTOR, '[data-b-for="b_gender"]').text == "请选择性别"
    fill_chart_b(browser, zone="Mars/Base")
    wait(browser, lambda: browser.find_element(By.CSS_SELECTOR, '[data-b-for="b_tz"]').text)
    assert browser.find_element(By.CSS_SELECTOR, '[data-b-for="b_tz"]').text.startswith("乙盘：未知时区“Mars/Base”")
    assert browser.find_element(By.ID, "b_tz").get_attribute("aria-invalid") == "true"
    assert not cells(browser, "a")
