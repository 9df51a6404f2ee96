"""The page in a real browser: Debian's headless chromium driven through Debian's
chromedriver (nothing is downloaded), against `kaldra-ziwei serve` on a free loopback port,
each state at a desktop's 1366×900 and a phone's 390×844.

A screenshot of each state is written to build/screenshots/STATE-SIZE.png for a person to
look at; the time from navigation to a drawn board is printed (pytest -s shows it).
"""
import base64
import json
import re
import signal
import subprocess
import sys
from pathlib import Path
from urllib.parse import parse_qs, urlencode, urlparse
from urllib.request import urlopen

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.common.print_page_options import PrintOptions
from selenium.webdriver.support.ui import WebDriverWait

pytestmark = pytest.mark.plain_only

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
SCREENSHOTS = Path(__file__).resolve().parents[3] / "build" / "screenshots"
BIRTH = {"birth": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female"}
SIZES = {"desktop": (1366, 900), "phone": (390, 844)}
STAR_STYLES = {"major", "lucky", "minor", "malefic", "cycle", "other"}
SMALLEST_PHONE_TEXT = 12  # CSS pixels


@pytest.fixture(scope="module")
def server():
    process = subprocess.Popen([sys.executable, "-m", "kaldra.ziwei", "serve", "--port", "0"],
                               stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    assert line.startswith("kaldra-ziwei: serving on http://127.0.0.1:"), line
    yield line.split()[3].rstrip("/")
    process.send_signal(signal.SIGTERM)
    assert process.wait(timeout=10) == 0


@pytest.fixture(scope="module", params=list(SIZES))
def browser(request):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--hide-scrollbars",
                     "--window-size={},{}".format(*SIZES[request.param])):
        options.add_argument(argument)
    driver = webdriver.Chrome(options=options, service=Service(executable_path=CHROMEDRIVER))
    # A window is never narrower than 500 pixels: the viewport is set as a device's.
    width, height = SIZES[request.param]
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": request.param == "phone"})
    driver.size = request.param
    yield driver
    driver.quit()


def wait(browser, condition, seconds=15):
    return WebDriverWait(browser, seconds).until(lambda _: condition())


def api(server, path, query):
    with urlopen(f"{server}{path}?{urlencode(query, doseq=True)}") as answer:
        return json.load(answer)


def snap(browser, state):
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    browser.save_screenshot(str(SCREENSHOTS / f"{state}-{browser.size}.png"))


def phone(browser):
    return browser.size == "phone"


def board_drawn(browser):
    """The palaces the reader sees: the SVG's on a desktop, the compact cells on a phone."""
    selector = "#compact .palace" if phone(browser) else "#board g.palace-cell"
    return browser.execute_script(
        "return [...document.querySelectorAll(arguments[0])].filter((cell) => cell.checkVisibility())", selector)


def open_chart(browser, server, query):
    browser.get(f"{server}/?{urlencode(query, doseq=True)}")
    wait(browser, lambda: len(board_drawn(browser)) == 12)


def api_requests(browser):
    return browser.execute_script(
        "return performance.getEntriesByType('resource').map((entry) => entry.name)"
        ".filter((name) => name.includes('/api/'))")


def state_of(browser):
    return {key: values[0] for key, values in parse_qs(urlparse(browser.current_url).query).items()}


def pressed(browser, level):
    # Read in one script: the timeline may be redrawn between two calls of the driver.
    return browser.execute_script(
        "return [...document.querySelectorAll(arguments[0])].map((button) => button.dataset.at)",
        f'#timeline [data-level="{level}"] button[aria-pressed="true"]')


def test_docs_render_the_api_offline_with_the_chart_route(server, browser):
    browser.get(f"{server}/docs")
    wait(browser, lambda: browser.find_elements(By.CSS_SELECTOR, ".opblock-summary-path"))
    routes = {element.text for element in browser.find_elements(By.CSS_SELECTOR, ".opblock-summary-path")}
    assert {"/api/chart", "/api/view", "/api/board.png", "/api/board.pdf"} <= routes
    assert "Unable to render" not in browser.find_element(By.TAG_NAME, "body").text
    snap(browser, "docs")


def test_the_form_starts_with_the_browsers_zone_and_no_gender(server, browser):
    browser.get(server)
    wait(browser, lambda: len(browser.find_elements(By.CSS_SELECTOR, "#zones option")) > 300)
    zone = browser.execute_script("return Intl.DateTimeFormat().resolvedOptions().timeZone")
    assert browser.find_element(By.ID, "tz").get_attribute("value") == zone
    assert browser.find_element(By.ID, "tz").get_attribute("placeholder") in (None, "")
    assert not browser.find_elements(By.CSS_SELECTOR, 'input[name="gender"]:checked')
    languages = [option.text for option in browser.find_elements(By.CSS_SELECTOR, "#lang option")]
    assert languages == ["简体中文", "繁體中文", "English"]
    assert browser.execute_script("return [innerWidth, document.documentElement.scrollWidth]") == [
        SIZES[browser.size][0]] * 2
    snap(browser, "form")


@pytest.mark.parametrize(("lang", "messages"), [
    ("zh", {"birth": "请填写出生日期", "time": "请填写出生时间", "gender": "请选择性别"}),
    ("en", {"birth": "Enter the birth date", "time": "Enter the birth time", "gender": "Choose a gender"}),
])
def test_an_empty_form_says_beside_each_field_what_is_missing(server, browser, lang, messages):
    browser.get(f"{server}/?lang={lang}")
    wait(browser, lambda: browser.find_elements(By.CSS_SELECTOR, "#options select"))
    browser.execute_script("performance.clearResourceTimings()")
    browser.find_element(By.CSS_SELECTOR, "#birth-form button[type=submit]").click()
    for field, message in messages.items():
        assert browser.find_element(By.CSS_SELECTOR, f'.error[data-for="{field}"]').text == message
    assert browser.find_element(By.ID, "date").get_attribute("aria-invalid") == "true"
    assert browser.switch_to.active_element.get_attribute("id") == "date"
    assert api_requests(browser) == [] and not board_drawn(browser)
    # Double hours without a date: the date is still asked for, the time no longer.
    browser.execute_script("document.querySelector('#time_mode').value = 'hour';"
                           "document.querySelector('#time_mode').dispatchEvent(new Event('change'))")
    browser.find_element(By.CSS_SELECTOR, "#birth-form button[type=submit]").click()
    assert browser.find_element(By.CSS_SELECTOR, '.error[data-for="birth"]').text == messages["birth"]
    assert not browser.find_element(By.CSS_SELECTOR, '.error[data-for="time"]').text
    if lang == "zh":
        snap(browser, "form-errors")


def test_a_birth_shows_todays_flow_from_one_request(server, browser):
    browser.get(server)
    wait(browser, lambda: browser.find_elements(By.CSS_SELECTOR, "#options select"))
    # A date input takes its value in the browser's locale when typed; set it as the page would read it.
    browser.execute_script("arguments[0].value = '1990-05-17'", browser.find_element(By.ID, "date"))
    browser.execute_script("arguments[0].value = '14:30'", browser.find_element(By.ID, "time"))
    tz = browser.find_element(By.ID, "tz")
    tz.clear()
    tz.send_keys("Asia/Shanghai")
    browser.find_element(By.CSS_SELECTOR, 'input[name="gender"][value="female"]').click()
    browser.execute_script("performance.clearResourceTimings()")
    browser.find_element(By.CSS_SELECTOR, "#birth-form button[type=submit]").click()
    wait(browser, lambda: len(board_drawn(browser)) == 12)
    assert [urlparse(name).path for name in api_requests(browser)] == ["/api/view"]
    assert state_of(browser) == BIRTH | {"lang": "zh"}
    # Today, as the browser's clock reads it: decade, year, month and day are chosen, no hour.
    today = browser.execute_script("const d = new Date(); return [d.getFullYear(), d.getMonth() + 1, d.getDate()]")
    assert browser.find_element(By.ID, "moment").get_attribute("value").startswith(
        "{:04}-{:02}-{:02}".format(*today))
    assert all(len(pressed(browser, level)) == 1 for level in ("decade", "year", "month", "day"))
    assert pressed(browser, "hour") == []
    chart = api(server, "/api/chart", BIRTH | {"json_names": "all"})["palaces"]
    if phone(browser):
        drawn = {int(cell.get_attribute("data-branch")): sorted(
            star.text for star in cell.find_elements(By.CSS_SELECTOR, ".star.major .star-name"))
            for cell in board_drawn(browser)}
        assert drawn == {palace["branch"]["index"]: sorted(
            star["name"]["zh_hans"] for star in palace["stars"] if star["category"] == "major") for palace in chart}
    else:
        drawn = {int(cell.get_attribute("data-branch")): sorted(
            text.text for text in cell.find_elements(By.CSS_SELECTOR, "text")
            if set(text.get_attribute("class").split()) & STAR_STYLES) for cell in board_drawn(browser)}
        assert drawn == {palace["branch"]["index"]: sorted(star["name"]["zh_hans"] for star in palace["stars"])
                         for palace in chart}
    snap(browser, "today")


def test_a_page_view_draws_its_board_and_reports_the_time(server, browser):
    open_chart(browser, server, BIRTH)
    drawn = browser.execute_script("return performance.getEntriesByName('board-drawn')[0].startTime")
    print(f"\n{browser.size}: board drawn {drawn:.0f} ms after navigation")
    assert drawn > 0


def test_choosing_a_period_marks_that_period_only_and_the_url_holds_it(server, browser):
    open_chart(browser, server, BIRTH)
    decade = browser.find_elements(By.CSS_SELECTOR, '#timeline [data-level="decade"] button')[3]
    decade_at = decade.get_attribute("data-at")
    decade.click()
    wait(browser, lambda: pressed(browser, "decade") == [decade_at] and pressed(browser, "year") == [])
    year = browser.find_elements(By.CSS_SELECTOR, '#timeline [data-level="year"] button')[4]
    at = year.get_attribute("data-at")
    browser.execute_script("performance.clearResourceTimings()")
    year.click()
    wait(browser, lambda: pressed(browser, "year") == [at])
    assert [urlparse(name).path for name in api_requests(browser)] == ["/api/view"]
    assert state_of(browser).items() >= {"level": "year", "at": at}.items()
    # A year marks the decade and the year; its months are offered, none chosen.
    assert pressed(browser, "month") == [] and not browser.find_elements(By.CSS_SELECTOR, '[data-level="day"]')
    view = api(server, "/api/view", BIRTH | {"at": at, "level": "year"})
    assert [layer["level"] for layer in view["chart"]["flow"]["layers"]] == ["decade", "year"]
    year_palace = view["chart"]["flow"]["layers"][1]["palace"]["index"]
    if phone(browser):
        marks = browser.find_element(By.CSS_SELECTOR, f'#compact .palace[data-branch="{year_palace}"]').text
        assert "流年" in marks and "流月" not in browser.find_element(By.ID, "compact").text
    else:
        assert browser.find_element(By.CSS_SELECTOR, "#board rect.flow-mark").get_attribute("data-branch") == str(
            year_palace)
    # Focus stays on the button the user pressed.
    assert browser.switch_to.active_element.get_attribute("data-at") == at
    snap(browser, "year")
    month = browser.find_elements(By.CSS_SELECTOR, '#timeline [data-level="month"] button')[2]
    month_at = month.get_attribute("data-at")
    month.click()
    wait(browser, lambda: pressed(browser, "month") == [month_at])
    assert state_of(browser)["level"] == "month" and pressed(browser, "year") == [at]
    assert pressed(browser, "day") == []


def test_the_phone_board_is_readable_without_sideways_scrolling(server, browser):
    open_chart(browser, server, BIRTH | {"palace": "10"})
    assert browser.execute_script("return [innerWidth, document.documentElement.scrollWidth]") == [
        SIZES[browser.size][0]] * 2
    sizes = browser.execute_script("""
        const board = document.querySelector(arguments[0]);
        const walker = document.createTreeWalker(board, NodeFilter.SHOW_TEXT);
        const sizes = [];
        while (walker.nextNode()) {
          const node = walker.currentNode;
          if (!node.textContent.trim()) continue;
          const element = node.parentElement;
          const scale = element instanceof SVGElement
            ? element.ownerSVGElement.getScreenCTM().a : 1;
          sizes.push(parseFloat(getComputedStyle(element).fontSize) * scale);
        }
        return sizes;""", "#compact" if phone(browser) else "#board")
    print(f"\n{browser.size}: smallest board text {min(sizes):.1f} px")
    if phone(browser):
        assert min(sizes) >= SMALLEST_PHONE_TEXT
        # The chosen palace's stars follow the board, whole.
        assert browser.find_element(By.CSS_SELECTOR, "#palace-details h2").text.startswith("命宫")
        browser.execute_script("document.querySelector('#compact').scrollIntoView()")
    snap(browser, "palace")


def test_options_are_grouped_and_named_in_the_pages_language(server, browser):
    browser.get(f"{server}/?lang=en")
    wait(browser, lambda: browser.find_elements(By.CSS_SELECTOR, "#options select"))
    browser.find_element(By.CSS_SELECTOR, "#options-box summary").click()
    table = api(server, "/api/option-table", {})
    groups = browser.find_elements(By.CSS_SELECTOR, "#options .option-group")
    assert [group.find_element(By.TAG_NAME, "legend").text for group in groups] == [
        group["title"]["en"] if isinstance(group["title"], dict) else group["title"] for group in table["groups"]]
    first = table["groups"][0]["options"][0]
    label = browser.find_element(By.ID, f"option-{first['param']}").find_element(By.XPATH, "..")
    assert label.find_element(By.CLASS_NAME, "option-title").text
    assert label.find_element(By.CLASS_NAME, "option-about").text
    defaults = [option.text for option in browser.find_elements(By.CSS_SELECTOR, "#options option")
                if option.text.endswith("(default)")]
    assert len(defaults) == sum(len(group["options"]) for group in table["groups"])
    assert not any("*" in option.text for option in browser.find_elements(By.CSS_SELECTOR, "#options option"))
    snap(browser, "options")


def test_palaces_are_reached_and_picked_with_the_keyboard(server, browser):
    open_chart(browser, server, BIRTH)
    selector = "#compact .palace" if phone(browser) else "#board g.palace-cell"
    start = browser.find_element(By.CSS_SELECTOR, f'{selector}[data-branch="5"]')
    # 巳 (5) is the top left corner: right is 午 (6), down is 辰 (4).
    assert start.get_attribute("role") == "button"
    assert start.get_attribute("aria-label").startswith("疾厄, 辛巳")
    browser.execute_script("arguments[0].focus()", start)
    start.send_keys(Keys.ARROW_RIGHT)
    assert browser.switch_to.active_element.get_attribute("data-branch") == "6"
    browser.switch_to.active_element.send_keys(Keys.ARROW_LEFT, Keys.ARROW_DOWN)
    assert browser.switch_to.active_element.get_attribute("data-branch") == "4"
    browser.switch_to.active_element.send_keys(Keys.ENTER)
    wait(browser, lambda: state_of(browser).get("palace") == "4")
    assert browser.switch_to.active_element.get_attribute("data-branch") == "4"
    assert browser.switch_to.active_element.get_attribute("aria-pressed") == "true"
    browser.switch_to.active_element.send_keys(Keys.ARROW_DOWN, Keys.SPACE)
    wait(browser, lambda: state_of(browser).get("palace") == "3")


def test_the_palace_pane_reads_the_palace_whole(server, browser):
    # 辰 (4): 武曲 化权 of the 庚 year, the 迁移 palace with the origin palace.
    open_chart(browser, server, BIRTH | {"palace": "4", "at": "2024-07-01T12:00", "level": "year"})
    pane = browser.find_element(By.ID, "palace-details")
    wait(browser, lambda: pane.text)
    chart = api(server, "/api/chart", BIRTH)
    palace = next(item for item in chart["palaces"] if item["branch"]["index"] == 4)
    entries = pane.find_elements(By.CSS_SELECTOR, "ul.stars li")
    assert len(entries) == len(palace["stars"])
    wuqu = next(entry.text for entry in entries if entry.text.startswith("武曲"))
    assert "庙" in wuqu and "化权" in wuqu
    # Cycle stars carry their cycle's name, so 华盖 of 将前 is told from the other 华盖.
    assert all("（" in entry.find_element(By.CSS_SELECTOR, ".cycle-tag").text
               for entry in pane.find_elements(By.CSS_SELECTOR, "ul.stars li")
               if entry.find_elements(By.CSS_SELECTOR, ".star.cycle"))
    headings = [heading.text for heading in pane.find_elements(By.TAG_NAME, "h3")]
    assert {"宫干飞化", "本宫格局", "经过本宫的追踪", "三方四正"} <= set(headings)
    assert pane.find_elements(By.CSS_SELECTOR, "ul.chains li")
    assert browser.find_elements(By.CSS_SELECTOR, "#patterns li") and browser.find_elements(By.CSS_SELECTOR, "#legend li")
    snap(browser, "pane")


def test_no_flight_arrow_or_label_covers_a_name(server, browser):
    open_chart(browser, server, BIRTH | {"lang": "en"})
    for branch in range(12):
        browser.execute_script("arguments[0].dispatchEvent(new MouseEvent('click', {bubbles: true}))",
                               browser.find_element(By.CSS_SELECTOR, f'g.palace-cell[data-branch="{branch}"]'))
        drawn, covering = browser.execute_script("""
            const box = (element) => element.getBoundingClientRect();
            const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
            const names = [...document.querySelectorAll('#board g.palace-cell text')].map(box);
            const drawn = [...document.querySelectorAll('#board g.flights > *')];
            return [drawn.length, drawn.filter((item) => names.some((name) => meets(box(item), name))).length];""")
        if phone(browser):
            # The phone's board has no arrows: the pane lists the flights.
            assert browser.find_element(By.ID, "palace-details").text.count("→") >= 4
        else:
            assert drawn >= 4 and covering == 0, branch


def test_tone_marks_are_drawn_in_english(server, browser):
    open_chart(browser, server, BIRTH | {"palace": "10", "lang": "en"})
    heading = browser.find_element(By.CSS_SELECTOR, "#palace-details h2")
    assert heading.text == "Life · Bing-Xu"
    # The bundled names carry no tone marks; a profile's may, and the fonts draw them: a
    # dropped ǐ would leave "Bǐng" as wide as "Bng".
    widths = browser.execute_script("""
        const context = document.createElement('canvas').getContext('2d');
        context.font = getComputedStyle(arguments[0]).font;
        return [context.measureText('Bǐng').width, context.measureText('Bng').width];""", heading)
    assert widths[0] > widths[1]
    assert browser.execute_script("return getComputedStyle(document.body).fontFamily").startswith('"DejaVu Sans"')
    snap(browser, "english")


@pytest.mark.parametrize(("change", "field", "message"), [
    ({"birth": "1990-02-30T10:00", "lang": "en"}, "birth", "cannot read birth date-time '1990-02-30T10:00'"),
    ({"birth": "1990-02-30T10:00"}, "birth", "无法读取出生时间“1990-02-30T10:00”"),
    ({"tz": "Mars/Olympus", "lang": "zh-Hant"}, "tz", "未知時區「Mars/Olympus」"),
])
def test_a_server_error_clears_the_chart_and_names_its_field_in_the_pages_language(server, browser, change, field,
                                                                                   message):
    open_chart(browser, server, BIRTH)
    browser.get(f"{server}/?{urlencode(BIRTH | change)}")
    error = browser.find_element(By.CSS_SELECTOR, f'.error[data-for="{field}"]')
    wait(browser, lambda: error.text)
    assert error.text.startswith(message)
    invalid = browser.find_element(By.ID, "date" if field == "birth" else field)
    assert invalid.get_attribute("aria-invalid") == "true"
    assert not board_drawn(browser) and not browser.find_element(By.ID, "chart").is_displayed()
    if field == "tz":
        snap(browser, "server-error")


def test_a_moment_before_the_birth_greys_the_chart_and_keeps_the_moment_picker(server, browser):
    open_chart(browser, server, BIRTH)
    browser.execute_script("const picker = document.querySelector('#moment'); picker.value = '1980-01-01T12:00';"
                           "picker.dispatchEvent(new Event('change'))")
    error = browser.find_element(By.CSS_SELECTOR, '.error[data-for="at"]')
    wait(browser, lambda: error.text)
    assert "before the birth" in error.text
    assert "stale" in browser.find_element(By.ID, "chart").get_attribute("class").split()
    browser.find_element(By.ID, "today").click()
    wait(browser, lambda: not error.text and pressed(browser, "day"))
    assert "at" not in state_of(browser)


def test_the_print_is_one_a4_page_and_the_board_downloads(server, browser):
    open_chart(browser, server, BIRTH | {"palace": "10"})
    options = PrintOptions()
    options.page_width, options.page_height = 21.0, 29.7
    pdf = base64.b64decode(browser.print_page(options))
    assert len(re.findall(rb"/Type\s*/Page\b(?!s)", pdf)) == 1
    browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    assert not browser.find_element(By.ID, "birth-form").is_displayed()
    assert browser.find_element(By.ID, "print-facts").text.startswith("出生: 1990-05-17T14:30")
    snap(browser, "print")
    browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
    for format, magic in (("png", b"\x89PNG"), ("pdf", b"%PDF")):
        with urlopen(browser.find_element(By.ID, f"download-{format}").get_attribute("href")) as answer:
            assert answer.read(4) == magic
