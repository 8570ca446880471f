"""kelvane-alpaca's control page in a real browser: Debian's chromium, headless, driven by
Selenium through chromium-driver. The page shows the panel's report and every frame as it goes,
with its origin, while alpyca switches the panel from another connection; its own controls
switch the panel; another site cannot; and it stays readable on a phone.

Run by ctest: alpaca_page_test.py KELVANE_ALPACA KELVANE_PANEL_SIM, with alpyca on PYTHONPATH.
"""

import html.parser
import http.client
import http.server
import re
import sys
import threading

try:
    import alpaca.device
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError as failure:
    sys.exit(f"alpyca and python3-selenium are needed: {failure}")

from alpaca_rig import DEADLINE_S, GREETING, Fixture, PlayedPanel, Server, Simulator, greeted, run
from browser_rig import Browser

OPENING = "the opening queries"
PAGE = "the page at 127.0.0.1"
# The script that reads a pane: each line's frame or response, and its origin.
PANE_LINES = """return [...document.querySelectorAll('#' + arguments[0] + ' li')].map(
    (line) => [line.querySelector('.text').textContent,
               line.querySelector('.origin').textContent]);"""


def frames_of(wire):
    return [wire[i:i + 6] for i in range(0, len(wire), 6)]


class PageFixture(Fixture):
    """A browser on the page of a server that serves a panel."""

    def open_browser(self, *arguments, **options):
        browser = Browser(*arguments, **options)
        self.addCleanup(browser.quit)
        return browser.driver

    def open_page(self, server, *arguments, **options):
        driver = self.open_browser(*arguments, **options)
        driver.get(f"http://127.0.0.1:{server.http_port}/")
        self.wait_for(driver, lambda: driver.find_element(By.ID, "server").text.startswith(
            "Live"), "the page follows the server")
        return driver

    def wait_for(self, driver, condition, what):
        try:
            return WebDriverWait(driver, DEADLINE_S, poll_frequency=0.05).until(
                lambda _: condition())
        except TimeoutException:
            self.fail(f"not within {DEADLINE_S} s: {what}")

    def text(self, driver, element_id):
        return driver.find_element(By.ID, element_id).text

    def pane(self, driver, name):
        return [tuple(line) for line in driver.execute_script(PANE_LINES, name)]

    def wait_for_pane(self, driver, name, lines, what):
        """Waits until the pane ends with these lines."""
        self.wait_for(driver, lambda: self.pane(driver, name)[-len(lines):] == lines, what)


class InTheBrowser(PageFixture):
    """What a person does on the page while an imaging program drives the panel."""

    def setUp(self):
        self.panel = self.keep(Simulator())
        self.server = self.keep(Server(self.panel.port))

    def test_report_controls_and_live_traffic_beside_an_imaging_program(self):
        driver = self.open_page(self.server)
        self.assertEqual(self.text(driver, "port"), self.panel.port)
        self.assertEqual(self.text(driver, "connection"), "not connected")
        # A refusal shows its message, and nothing goes to the panel.
        driver.find_element(By.ID, "on").click()
        self.wait_for(driver, lambda: self.text(driver, "message") ==
                      "the panel is not connected", "the refusal on the page")

        driver.find_element(By.ID, "connect").click()
        self.wait_for(driver, lambda: self.text(driver, "panel-id") == "01", "the panel's ID")
        self.assertEqual(
            [self.text(driver, name) for name in ("connection", "firmware", "brightness",
                                                   "frequency", "light", "calibrator")],
            ["connected", "123", "128", "1.95 kHz (3)", "not confirmed", "unknown"])
        self.assertEqual(self.text(driver, "message"), "")
        self.wait_for_pane(driver, "sent", [(frame, OPENING) for frame in frames_of(GREETING)],
                           "the opening queries in the Sent pane")
        self.wait_for_pane(driver, "received", [(answer, OPENING) for answer in
                                                ("*S01000", "*J01128", "*V01123", "*Q013")],
                           "their answers in the Received pane")

        driver.find_element(By.ID, "on").click()
        self.wait_for_pane(driver, "sent", [(">LOOO<", PAGE)], "On from the page")
        self.wait_for_pane(driver, "received", [("*L01", PAGE)], "its answer")
        self.wait_for(driver, lambda: self.text(driver, "light") == "on", "the light on")

        # The slider, moved by the pointer as a person moves it: it sends as it goes, no
        # faster than the panel answers, and ends at the level it was let go at.
        slider = driver.find_element(By.ID, "level")
        ActionChains(driver).click_and_hold(slider).move_by_offset(-slider.size["width"] // 4, 0)\
            .move_by_offset(-slider.size["width"] // 8, 0).release().perform()
        chosen = slider.get_attribute("value")
        self.assertNotEqual(chosen, "128")
        self.wait_for(driver, lambda: self.text(driver, "brightness") == chosen,
                      f"the panel at {chosen}")
        # Then by the keyboard.
        slider.send_keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
        chosen = str(int(chosen) + 2)
        self.wait_for(driver, lambda: self.text(driver, "brightness") == chosen,
                      f"the panel at {chosen}")
        self.wait_for_pane(driver, "sent", [(f">B{int(chosen):03d}<", PAGE)],
                           "the last brightness sent")

        Select(driver.find_element(By.ID, "frequencies")).select_by_visible_text("488 Hz")
        self.wait_for_pane(driver, "sent", [(">FOO5<", PAGE)], "the frequency sent")
        self.wait_for(driver, lambda: self.text(driver, "frequency") == "488 Hz (5)",
                      "the frequency reported")

        # An imaging program switches the panel from its own connection meanwhile.
        device = self.server.device()
        client = f"client {alpaca.device.Device._client_id} at 127.0.0.1"
        device.CalibratorOn(200)
        self.wait_for_pane(driver, "sent", [(">LOOO<", client), (">B200<", client)],
                           "the imaging program's frames")
        self.wait_for_pane(driver, "received", [("*L01", client), ("*B01200", client)],
                           "their answers")
        self.wait_for(driver, lambda: self.text(driver, "calibrator") == "ready", "Ready")
        self.assertEqual(driver.find_element(By.ID, "level").get_attribute("value"), "200")
        device.CalibratorOff()
        self.wait_for_pane(driver, "sent", [(">DOOO<", client)], "Off from the program")

        driver.find_element(By.ID, "off").click()
        self.wait_for_pane(driver, "received", [("*D01", PAGE)], "Off from the page")
        # Every frame on the wire is in the Sent pane, once and in order, and every line of
        # the page's own came from its controls; each frame was answered.
        sent = self.pane(driver, "sent")
        self.assertEqual([text for text, _ in sent], frames_of(self.panel.wire()))
        self.assertEqual({origin for _, origin in sent}, {OPENING, PAGE, client})
        brightness = [text for text, origin in sent if origin == PAGE and text.startswith(">B")]
        self.assertTrue(brightness)
        self.assertTrue(all(re.fullmatch(r">B\d{3}<", frame) for frame in brightness))
        self.assertEqual(len(self.pane(driver, "received")), len(sent))
        self.assertEqual(self.text(driver, "message"), "")
        self.assertFalse(self.page_errors(driver))

        driver.find_element(By.ID, "disconnect").click()
        self.wait_for(driver, lambda: self.text(driver, "connection") == "not connected",
                      "disconnected")

    def test_server_that_goes_away_and_comes_back(self):
        driver = self.open_page(self.server)
        port = self.server.http_port
        # The old run's lines, more of them than the new run will have when the page is back.
        self.connected(self.server, self.panel).CalibratorOn(10)
        self.wait_for_pane(driver, "received", [("*B01010", f"client "
                                                 f"{alpaca.device.Device._client_id} at "
                                                 f"127.0.0.1")], "the old run's traffic")
        self.server.stop()
        self.wait_for(driver, lambda: "went away" in self.text(driver, "server"),
                      "the page says the server went away")
        again = self.keep(Server(self.panel.port, http_port=port))
        # The new run has lines before the page is back; it shows them, and only them.
        again.json("PUT", "connected", "Connected=true")
        self.wait_for(driver, lambda: self.text(driver, "server").startswith("Live"),
                      "the page follows the server again")
        new_run = [(frame, OPENING) for frame in frames_of(GREETING)]
        self.wait_for(driver, lambda: self.pane(driver, "sent") == new_run,
                      "the new server's traffic alone in the Sent pane")
        self.assertEqual(len(self.pane(driver, "received")), 4)

    def test_freeing_the_port_names_who_loses_it(self):
        driver = self.open_page(self.server)
        client = f"client {alpaca.device.Device._client_id} at 127.0.0.1"
        self.connected(self.server, self.panel)
        driver.find_element(By.ID, "connect").click()
        self.wait_for(driver, lambda: self.text(driver, "holders") == f"{client}, {PAGE}",
                      "both holders on the page")
        # The page's Disconnect leaves the panel to the imaging program.
        driver.find_element(By.ID, "disconnect").click()
        self.wait_for(driver, lambda: self.text(driver, "holders") == client, "the page let go")
        self.assertEqual(self.text(driver, "connection"), "connected")
        # Freeing the port asks first, naming who loses it; declined, nothing changes.
        driver.find_element(By.ID, "free-port").click()
        alert = driver.switch_to.alert
        self.assertEqual(alert.text, f"Free the port for everyone? {client} will lose the panel.")
        alert.dismiss()
        self.assertEqual(self.text(driver, "holders"), client)
        driver.find_element(By.ID, "free-port").click()
        driver.switch_to.alert.accept()
        self.wait_for(driver, lambda: self.text(driver, "message") ==
                      f"The port was freed: {client} lost it.", "what the page says")
        self.wait_for(driver, lambda: self.text(driver, "holders") == "nobody", "nobody holds it")
        self.assertTrue(self.text(driver, "connection").startswith(
            f"not connected (the port was freed by {PAGE}"))

    @staticmethod
    def page_errors(driver):
        """What the browser logged as errors (a script failure, a blocked load)."""
        return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


class SilentPanelOnThePage(PageFixture):
    def test_a_panel_that_does_not_answer_is_not_connected(self):
        panel = self.keep(PlayedPanel())
        server = self.keep(Server(panel.port))
        driver = self.open_page(server)
        driver.find_element(By.ID, "connect").click()
        why = "the panel does not answer: no answer to >JOOO< within 2000 ms"
        self.wait_for(driver, lambda: self.text(driver, "message") == why, "the refusal")
        self.assertEqual(self.text(driver, "connection"), f"not connected ({why})")
        self.assertEqual(self.text(driver, "holders"), "nobody")


class PlayedPanelOnThePage(PageFixture):
    """A panel that the test plays: what it leaves unanswered, and bytes that are no text."""

    def setUp(self):
        self.panel = self.keep(PlayedPanel())
        self.server = self.keep(Server(self.panel.port))
        greeted(self.server, self.panel)

    def test_the_calibrators_error_with_its_reason(self):
        driver = self.open_page(self.server)
        self.wait_for(driver, lambda: self.text(driver, "calibrator") == "unknown", "Unknown")
        # An imaging program's switch that the panel leaves unanswered: the page says why.
        self.assertEqual(self.server.json("PUT", "calibratoron", "Brightness=50")["ErrorNumber"],
                         0)
        self.wait_for(driver, lambda: self.text(driver, "calibrator") ==
                      "error (no answer within 2000 ms)", "the error and its reason")

    def test_bytes_that_are_no_text_are_shown_as_the_window_shows_them(self):
        driver = self.open_page(self.server)
        # Control characters, a backslash and bytes beyond ASCII, each written out (the window's
        # panes write them the same way), so that none of them acts on the page.
        self.panel.answer("*S01\x00\x1b\x7f\xff\t\\\r\n<b>&amp;~")
        self.wait_for_pane(driver, "received",
                           [("*S01\\x00\\x1b\\x7f\\xff\\t\\\\\\r\\n<b>&amp;", "unasked")],
                           "the response written out")


class OnAPhone(PageFixture):
    """A telescope computer reached from a phone over Wi-Fi."""

    def test_readable_without_zooming_and_usable_by_touch(self):
        panel = self.keep(Simulator())
        server = self.keep(Server(panel.port))
        server.json("PUT", "connected", "Connected=true")
        driver = self.open_page(server, 390, 844, phone=True)
        layout = driver.execute_script("""
            const box = (id) => document.getElementById(id).getBoundingClientRect();
            const heights = [...document.querySelectorAll('button, select')].map(
                (control) => control.getBoundingClientRect().height);
            return {width: window.innerWidth, scrollWidth: document.documentElement.scrollWidth,
                    font: parseFloat(getComputedStyle(document.body).fontSize),
                    lineFont: parseFloat(getComputedStyle(document.getElementById('sent'))
                                         .fontSize),
                    lowest: Math.min(...heights), sent: box('sent'), received: box('received')};""")
        # The page takes the phone's width (no page laid out for a desktop and shrunk), nothing
        # is wider than the screen, text is at a reading size, controls at a finger's.
        self.assertEqual(layout["width"], 390)
        self.assertLessEqual(layout["scrollWidth"], layout["width"])
        self.assertGreaterEqual(layout["font"], 16)
        self.assertGreaterEqual(layout["lineFont"], 14)
        self.assertGreaterEqual(layout["lowest"], 44)
        # The panes one above the other, each the width of the screen but its margins.
        self.assertLessEqual(layout["sent"]["bottom"], layout["received"]["top"])
        self.assertGreater(layout["sent"]["width"], 300)
        # Opened after connecting, it shows the lines the server kept from then.
        self.wait_for_pane(driver, "sent", [(frame, OPENING) for frame in frames_of(GREETING)],
                           "the kept lines")
        on = driver.find_element(By.ID, "on")
        driver.execute_script("arguments[0].scrollIntoView()", on)
        on.click()
        self.wait_for_pane(driver, "received", [("*L01", PAGE)], "On tapped on the phone")
        self.assertEqual(panel.wire(), GREETING + ">LOOO<")


# The page of another site on this machine, which tries every way it has to reach the server.
FOREIGN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>another site</title></head><body><pre id="result"></pre>
<script>
const server = "http://127.0.0.1:%(port)d";
const api = server + "/api/v1/covercalibrator/0/";
const tries = {
  "PUT as the page": () => fetch(api + "commandstring", {method: "PUT",
      headers: {"X-Kelvane-Origin": "page"}, body: new URLSearchParams({Command: ">LOOO<",
      Raw: "true"})}),
  "PUT": () => fetch(api + "calibratoron", {method: "PUT",
      body: new URLSearchParams({Brightness: "9"})}),
  "POST without CORS": () => fetch(api + "commandstring", {method: "POST", mode: "no-cors",
      body: new URLSearchParams({Command: ">LOOO<", Raw: "true"})}),
  "read the traffic": () => fetch(server + "/kelvane/v1/traffic").then((r) => r.text()),
  "read the state": () => fetch(server + "/kelvane/v1/state").then((r) => r.text()),
};
const results = {};
Promise.all(Object.entries(tries).map(([name, attempt]) =>
  attempt().then((value) => { results[name] = "went through: " + (value.type || value); },
                 (error) => { results[name] = "refused: " + error.name; })))
  .then(() => { document.getElementById("result").textContent = JSON.stringify(results); });
</script></body></html>"""


class AnotherSite(PageFixture):
    """Pages of other sites, in the browser that has the control page open: whatever they try,
    nothing reaches the panel."""

    def setUp(self):
        self.panel = self.keep(Simulator())
        self.server = self.keep(Server(self.panel.port))
        self.server.json("PUT", "connected", "Connected=true")
        self.assertWire(self.panel, GREETING)

    def serve_foreign_page(self):
        page = (FOREIGN_PAGE % {"port": self.server.http_port}).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *arguments):
                pass

        site = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=site.serve_forever, daemon=True).start()
        self.addCleanup(site.server_close)
        self.addCleanup(site.shutdown)
        return f"http://127.0.0.1:{site.server_address[1]}/"

    def test_another_origin_can_neither_switch_nor_read(self):
        driver = self.open_page(self.server)
        driver.switch_to.new_window("tab")
        driver.get(self.serve_foreign_page())
        self.wait_for(driver, lambda: self.text(driver, "result"), "the other site's tries")
        results = self.text(driver, "result")
        # Both PUTs need a preflight, which finds no CORS headers; the POST that needs none
        # is not a method the server takes; nothing can be read.
        for name in ("PUT as the page", "PUT", "read the traffic", "read the state"):
            self.assertIn(f'"{name}":"refused: TypeError"', results)
        self.assertIn('"POST without CORS":"went through: opaque"', results)
        self.assertEqual(self.panel.wire(), GREETING)
        # The control page saw nothing of it either: only the traffic of connecting.
        driver.switch_to.window(driver.window_handles[0])
        self.assertEqual([frame for frame, _ in self.pane(driver, "sent")], frames_of(GREETING))

    def test_a_name_that_is_not_this_machines_reaches_nothing(self):
        # A site whose name its DNS points at this machine (DNS rebinding) is the same origin
        # as the page it serves: the Host rule refuses it before anything is read.
        driver = self.open_browser(1280, 1000, "--host-resolver-rules=MAP kelvane.example 127.0.0.1")
        driver.get(f"http://kelvane.example:{self.server.http_port}/")
        self.assertIn("kelvane.example", driver.find_element(By.TAG_NAME, "body").text)
        self.assertFalse(driver.find_elements(By.ID, "on"))
        result = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch("/api/v1/covercalibrator/0/commandstring", {method: "PUT",
                headers: {"X-Kelvane-Origin": "page"},
                body: new URLSearchParams({Command: ">LOOO<", Raw: "true"})})
              .then((response) => done(response.status), (error) => done(error.name));""")
        self.assertEqual(result, 403)
        self.assertEqual(self.panel.wire(), GREETING)


class PageFiles(Fixture):
    """The page and its files as served: built in, loading nothing from outside, and with the
    headers that keep other pages from framing, sniffing or extending them."""

    def test_files_and_their_headers(self):
        panel = self.keep(Simulator())
        server = self.keep(Server(panel.port))
        rows = [("/", "text/html; charset=utf-8"), ("/setup", "text/html; charset=utf-8"),
                ("/setup/v1/covercalibrator/0/setup", "text/html; charset=utf-8"),
                ("/kelvane/page.js", "text/javascript; charset=utf-8"),
                ("/kelvane/page.css", "text/css; charset=utf-8"),
                ("/kelvane/icon.svg", "image/svg+xml")]
        for path, kind in rows:
            with self.subTest(path):
                connection = http.client.HTTPConnection("127.0.0.1", server.http_port,
                                                        timeout=DEADLINE_S)
                connection.request("GET", path)
                response = connection.getresponse()
                body = response.read()
                connection.close()
                headers = {name.lower(): value for name, value in response.getheaders()}
                self.assertEqual((response.status, headers["content-type"]), (200, kind))
                self.assertTrue(body)
                policy = headers["content-security-policy"]
                for rule in ("default-src 'none'", "script-src 'self'", "style-src 'self'",
                             "connect-src 'self'", "frame-ancestors 'none'"):
                    self.assertIn(rule, policy)
                self.assertNotIn("unsafe", policy)
                self.assertEqual(headers["x-content-type-options"], "nosniff")
                self.assertFalse([name for name in headers if name.startswith("access-control")])
        status, _, _ = server.request("PUT", "/setup", "", {})
        self.assertEqual(status, 400)

    def test_page_has_no_inline_code_and_nothing_from_outside(self):
        panel = self.keep(Simulator())
        server = self.keep(Server(panel.port))
        _, _, page = server.request("GET", "/")

        class Reader(html.parser.HTMLParser):
            def __init__(self):
                super().__init__()
                self.found = []

            def handle_starttag(self, tag, attributes):
                attributes = dict(attributes)
                self.found += [(tag, name, value) for name, value in attributes.items()
                               if name in ("src", "href") or name == "style" or
                               name.startswith("on")]
                if tag in ("script", "style") and "src" not in attributes:
                    self.found.append((tag, "inline", ""))

        reader = Reader()
        reader.feed(page.decode())
        self.assertEqual(sorted(reader.found), [
            ("link", "href", "/kelvane/icon.svg"), ("link", "href", "/kelvane/page.css"),
            ("script", "src", "/kelvane/page.js")])
        # The frequency list has the drivers' names for the seven frequencies.
        self.assertIn('<option value="5">488 Hz</option>', page.decode())


if __name__ == "__main__":
    run()
