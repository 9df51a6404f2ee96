"""Time from navigation to a drawn board on the page, in Debian's headless chromium.

    .venv/bin/python bench/bench_page.py [--views 20]

Starts `kaldra-ziwei serve` on a free loopback port and opens the page for a new birth each
time (the server builds its chart: cold) and for one birth again and again (the server
keeps the chart and the view: warm), at a desktop's 1366×900 and a phone's 390×844. The
page marks `board-drawn` once the board is in the document; the mark's time from
navigation start is reported as median and worst, with the bytes of the one /api/view
answer and the number of /api requests a view made (the page's own: meta, option table
and zones, then the view).
"""
import argparse
import signal
import statistics
import subprocess
import sys
from urllib.parse import urlencode

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

SIZES = {"desktop": (1366, 900), "phone": (390, 844)}
BIRTH = {"tz": "Asia/Shanghai", "gender": "female"}


def browser(size: str) -> webdriver.Chrome:
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage"):
        options.add_argument(argument)
    driver = webdriver.Chrome(options=options, service=Service(executable_path="/usr/bin/chromedriver"))
    width, height = SIZES[size]
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": size == "phone"})
    return driver


def view(driver: webdriver.Chrome, server: str, birth: str) -> tuple[float, int, int]:
    driver.get(f"{server}/?{urlencode(BIRTH | {'birth': birth})}")
    WebDriverWait(driver, 30).until(lambda _: driver.execute_script(
        "return performance.getEntriesByName('board-drawn').length"))
    return driver.execute_script("""
        const api = performance.getEntriesByType('resource').filter((entry) => entry.name.includes('/api/'));
        const view = api.find((entry) => entry.name.includes('/api/view'));
        return [performance.getEntriesByName('board-drawn')[0].startTime, view.encodedBodySize, api.length];""")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--views", type=int, default=20)
    views = parser.parse_args().views
    process = subprocess.Popen([sys.executable, "-m", "kaldra.ziwei", "serve", "--port", "0"],
                               stdout=subprocess.PIPE, text=True)
    try:
        server = process.stdout.readline().split()[3].rstrip("/")
        for size in SIZES:
            driver = browser(size)
            try:
                view(driver, server, "1970-01-01T08:00")  # the page's own files in the cache
                cold = [view(driver, server, f"{1950 + number}-03-0{1 + number % 9}T0{number % 10}:15")
                        for number in range(views)]
                warm = [view(driver, server, "1990-05-17T14:30") for _ in range(views)]
            finally:
                driver.quit()
            for name, runs in (("cold", cold), ("warm", warm)):
                times = [run[0] for run in runs]
                print(f"{size:8} {name}: board drawn {statistics.median(times):6.0f} ms median, "
                      f"{max(times):6.0f} ms worst; view answer {statistics.median(run[1] for run in runs) / 1024:.0f} KiB, "
                      f"{runs[0][2]} /api requests per page view")
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=10)


if __name__ == "__main__":
    main()
