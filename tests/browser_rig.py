"""A real browser for the tests and the screenshot of the control page: Debian's chromium,
headless, driven through chromium-driver by Selenium, with a new empty profile each time and
nothing that reaches beyond this machine.
"""

import contextlib
import shutil
import tempfile

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError as failure:
    raise SystemExit(f"python3-selenium is needed: {failure}")

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"


class Browser:
    """Chromium showing pages at the given size, in a window or as a phone of that size (its
    screen, its touch and its way of reading a page's viewport); quit() ends it and removes
    its profile. Further arguments go to chromium."""

    def __init__(self, width=1280, height=1000, *arguments, phone=False):
        self.profile = tempfile.mkdtemp(prefix="kelvane-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                         "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync",
                         f"--user-data-dir={self.profile}", f"--window-size={width},{height}",
                         *arguments):
            options.add_argument(argument)
        if phone:
            options.add_experimental_option("mobileEmulation", {
                "deviceMetrics": {"width": width, "height": height, "pixelRatio": 3.0,
                                  "touch": True, "mobile": True}})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        try:
            self.driver = webdriver.Chrome(service=Service(DRIVER), options=options)
            # The window's size holds the browser's own frame, even headless: the page gets
            # the size asked for.
            if not phone:
                self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        except Exception:
            with contextlib.suppress(Exception):
                self.driver.quit()
            shutil.rmtree(self.profile, ignore_errors=True)
            raise

    def quit(self):
        with contextlib.suppress(Exception):
            self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)
