"""The page's library pane in a real browser (Debian's headless chromium and chromedriver)
against `kaldra-ziwei serve` on a free loopback port with a library of its own: save the
chart on screen, find it, open it, edit it, delete it and undo the delete.

A screenshot of the pane is written to build/screenshots/library-pane.png.
"""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path
from urllib.parse import parse_qs, urlencode, urlparse

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from births import WANG

pytestmark = pytest.mark.plain_only

SCREENSHOTS = Path(__file__).resolve().parents[3] / "build" / "screenshots"


@pytest.fixture
def server(tmp_path):
    database = str(tmp_path / "page.sqlite3")
    process = subprocess.Popen([sys.executable, "-m", "kaldra.ziwei", "serve", "--port", "0", "--database", database],
                               stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    assert line.startswith("kaldra-ziwei: serving on http://127.0.0.1:"), line
    yield line.split()[3].rstrip("/")
    process.terminate()
    process.wait(timeout=20)


@pytest.fixture
def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1366,900"):
        options.add_argument(argument)
    driver = webdriver.Chrome(options=options, service=Service(executable_path="/usr/bin/chromedriver"))
    yield driver
    driver.quit()


def wait(browser, condition, seconds=15):
    return WebDriverWait(browser, seconds).until(lambda _: condition())


def entries(browser):
    # Read in one script: the list is redrawn under the test's feet.
    return browser.execute_script(
        "return [...document.querySelectorAll('#library-entries .library-entry strong')].map((name) => name.textContent)")


def button(row, label):
    return next(item for item in row.find_elements(By.TAG_NAME, "button") if item.text == label)


def test_save_find_open_edit_delete_and_undo(server, browser):
    # A chart option is the birth's; a flow option and the language are the page's.
    browser.get(f"{server}/?{urlencode({**WANG, 'chart_mode': 'earth', 'flow_year': 'solar', 'lang': 'en'})}")
    toggle = wait(browser, lambda: browser.find_element(By.ID, "library-toggle"))
    wait(browser, lambda: toggle.text == "Library")
    toggle.click()
    pane = browser.find_element(By.ID, "library")
    assert pane.is_displayed()
    pane.find_element(By.NAME, "name").send_keys("Wang Li")
    pane.find_element(By.NAME, "tags").send_keys("family, client")
    pane.find_element(By.NAME, "notes").send_keys("first visit")
    pane.find_element(By.ID, "library-submit").click()
    wait(browser, lambda: entries(browser) == ["Wang Li"])

    query = pane.find_element(By.NAME, "q")
    query.send_keys("life:子 tag:family\n")  # the earth chart (地盘) reads the body palace, 子, as the life palace
    wait(browser, lambda: browser.find_element(By.ID, "library-status").text == "1 found")
    query.clear()
    query.send_keys("life:戌\n")  # the heaven chart's
    wait(browser, lambda: browser.find_element(By.ID, "library-status").text == "0 found")
    query.clear()
    query.send_keys("star:nothing\n")
    wait(browser, lambda: "no star 'nothing'" in browser.find_element(By.ID, "library-search-error").text)
    query.clear()
    query.send_keys("\n")
    wait(browser, lambda: entries(browser) == ["Wang Li"])
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    browser.save_screenshot(str(SCREENSHOTS / "library-pane.png"))

    row = browser.find_element(By.CSS_SELECTOR, ".library-entry")
    button(row, "Edit").click()
    name = pane.find_element(By.NAME, "name")
    assert name.get_attribute("value") == "Wang Li"
    name.clear()
    name.send_keys("Wang Li (edited)")
    pane.find_element(By.ID, "library-submit").click()
    wait(browser, lambda: entries(browser) == ["Wang Li (edited)"])

    row = browser.find_element(By.CSS_SELECTOR, ".library-entry")
    button(row, "Delete").click()
    browser.switch_to.alert.accept()
    wait(browser, lambda: entries(browser) == [])
    button(browser.find_element(By.CSS_SELECTOR, ".library-entry"), "Undo").click()
    wait(browser, lambda: entries(browser) == ["Wang Li (edited)"])

    browser.get(f"{server}/?lang=en")
    browser.find_element(By.ID, "library-toggle").click()
    wait(browser, lambda: entries(browser) == ["Wang Li (edited)"])
    button(browser.find_element(By.CSS_SELECTOR, ".library-entry"), "Open").click()
    wait(browser, lambda: parse_qs(urlparse(browser.current_url).query).get("birth") == [WANG["birth"]])
    opened = parse_qs(urlparse(browser.current_url).query)
    assert {key: values[0] for key, values in opened.items()} == {**WANG, "chart_mode": "earth", "lang": "en"}
