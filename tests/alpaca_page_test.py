"""kelvane-alpaca's control page in a real browser: Debian's chromium, headless, driven by
Selenium through chromium-driver. The page shows the panel's report and every frame as it goes,
with its origin, while alpyca switches the panel from another connection; its own controls
switch the panel; another site cannot; and it stays readable on a phone.

Run by ctest: alpaca_page_test.py KELVANE_ALPACA KELVANE_PANEL_SIM, with alpyca on PYTHONPATH.
"""

import datetime
import html.parser
import json
import http.client
import http.server
import os
import re
import sys
import tempfile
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
# Each line in the panes as the page names it, Sent first.
LINE_TITLES = """return [...document.querySelectorAll('#sent li, #received li')]
    .map((line) => line.title).sort((a, b) => parseInt(a.slice(5)) - parseInt(b.slice(5)));"""
# The switches, and the script that tells which of them the page shows as the one that applies.
SWITCHES = ("connect", "disconnect", "on", "off")
APPLYING = """return arguments[0].filter(
    (id) => document.getElementById(id).classList.contains('applies'));"""
# The messages the page shows, by where they are.
MESSAGES = """return Object.fromEntries([...document.querySelectorAll('.message')]
    .filter((message) => message.textContent).map((message) => [message.id,
                                                                 message.textContent]));"""
# What the page shows of the panel's readings: each one's text and colour, and the label that
# says they are old.
READINGS = """const readings = [...document.querySelectorAll('#report .reading')];
    return {age: document.getElementById('report-age').textContent,
            texts: readings.map((reading) => reading.textContent),
            colours: readings.map((reading) => getComputedStyle(reading).color)};"""
# The boxes of an element and of one of its neighbours, as the browser laid them out.
BOXES = """const box = (element) => { const r = element.getBoundingClientRect();
        return {top: r.top, bottom: r.bottom, left: r.left, right: r.right}; };
    return [box(document.getElementById(arguments[0])),
            box(document.getElementById(arguments[1]))];"""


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

    def applying(self, driver):
        return set(driver.execute_script(APPLYING, list(SWITCHES)))

    def wait_for_applying(self, driver, switches, what):
        self.wait_for(driver, lambda: self.applying(driver) == switches, what)

    def messages(self, driver):
        return driver.execute_script(MESSAGES)

    def readings(self, driver):
        return driver.execute_script(READINGS)

    def assertBeneath(self, driver, message_id, control_id):
        """The message is right under its control, in the same column."""
        message, control = driver.execute_script(BOXES, message_id, control_id)
        self.assertGreaterEqual(message["top"], control["bottom"] - 0.5)
        self.assertLess(message["top"] - control["bottom"], 16)
        self.assertLess(message["left"], control["right"])
        self.assertGreater(message["right"], control["left"])


class InTheBrowser(PageFixture):
    """What a person does on the page while an imaging program drives the panel."""

    def setUp(self):
        self.panel = self.keep(Simulator())
        self.server = self.keep(Server(self.panel.port))

    def test_report_controls_and_live_traffic_beside_an_imaging_program(self):
        driver = self.open_page(self.server)
        self.assertEqual(self.text(driver, "port"), self.panel.port)
        self.assertEqual(self.text(driver, "connection"), "not connected")
        self.assertEqual(self.applying(driver), {"connect"})
        # A refusal shows its message, and nothing goes to the panel.
        driver.find_element(By.ID, "on").click()
        self.wait_for(driver, lambda: self.messages(driver) ==
                      {"light-message": "On was refused: the panel is not connected."},
                      "the refusal on the page")

        driver.find_element(By.ID, "connect").click()
        self.wait_for(driver, lambda: self.text(driver, "panel-id") == "01", "the panel's ID")
        self.assertEqual(
            [self.text(driver, name) for name in ("connection", "firmware", "brightness",
                                                   "frequency", "light", "calibrator")],
            ["connected", "123", "128", "1.95 kHz (3)", "unknown", "unknown"])
        # Connected, the refusal's cause is gone; with the light unknown, neither switch is
        # the one that applies.
        self.wait_for(driver, lambda: not self.messages(driver), "the refusal gone")
        self.wait_for_applying(driver, {"disconnect"}, "Disconnect applies")
        self.wait_for_pane(driver, "sent", [(frame, OPENING) for frame in frames_of(GREETING)],
                           "the opening queries in the Sent pane")
        self.wait_for_pane(driver, "received", [(answer, OPENING) for answer in
                                                ("*S01000", "*J01128", "*V01123", "*Q013")],
                           "their answers in the Received pane")

        driver.find_element(By.ID, "on").click()
        self.wait_for_pane(driver, "sent", [(">LOOO<", PAGE)], "On from the page")
        self.wait_for_pane(driver, "received", [("*L01", PAGE)], "its answer")
        self.wait_for(driver, lambda: self.text(driver, "light") == "on", "the light on")
        self.wait_for_applying(driver, {"disconnect", "off"}, "Off applies")
        # The one that applies stands out from the one that does not.
        on, off = (driver.find_element(By.ID, name) for name in ("on", "off"))
        self.assertNotEqual(on.value_of_css_property("background-color"),
                            off.value_of_css_property("background-color"))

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
        self.wait_for_applying(driver, {"disconnect", "on"}, "On applies")
        # Every frame on the wire is in the Sent pane, once and in order, and every line of
        # the page's own came from its controls; each frame was answered.
        sent = self.pane(driver, "sent")
        self.assertEqual([text for text, _ in sent], frames_of(self.panel.wire()))
        self.assertEqual({origin for _, origin in sent}, {OPENING, PAGE, client})
        brightness = [text for text, origin in sent if origin == PAGE and text.startswith(">B")]
        self.assertTrue(brightness)
        self.assertTrue(all(re.fullmatch(r">B\d{3}<", frame) for frame in brightness))
        self.assertEqual(len(self.pane(driver, "received")), len(sent))
        self.assertEqual(self.messages(driver), {})
        self.assertFalse(self.page_errors(driver))

        driver.find_element(By.ID, "disconnect").click()
        self.wait_for(driver, lambda: self.text(driver, "connection") == "not connected",
                      "disconnected")
        self.wait_for_applying(driver, {"connect"}, "Connect applies")

    def test_readings_last_known_until_the_panel_answers_again(self):
        driver = self.open_page(self.server)
        driver.find_element(By.ID, "connect").click()
        self.wait_for(driver, lambda: self.text(driver, "panel-id") == "01", "the panel's ID")
        current = self.readings(driver)
        self.assertEqual(current["age"], "")
        values = ["01", "123", "128", "1.95 kHz (3)", "unknown"]
        self.assertEqual(current["texts"], values)

        # Not connected: the same readings, greyed, with when the panel last answered.
        driver.find_element(By.ID, "disconnect").click()
        self.wait_for(driver, lambda: self.readings(driver)["age"], "the readings marked old")
        old = self.readings(driver)
        self.assertEqual(old["age"], f"last known, {last_answer_clock(self.server)}")
        self.assertEqual(old["texts"], values)
        self.assertTrue(all(colour != current["colours"][0] for colour in old["colours"]))

        # Connected again, they are current once the panel has answered.
        driver.find_element(By.ID, "connect").click()
        self.wait_for(driver, lambda: self.readings(driver) == current, "current again")

    def test_server_that_goes_away_and_comes_back(self):
        driver = self.open_page(self.server)
        port = self.server.http_port
        driver.find_element(By.ID, "connect").click()
        self.wait_for_applying(driver, {"disconnect"}, "connected")
        driver.find_element(By.ID, "on").click()
        self.wait_for(driver, lambda: self.text(driver, "light") == "on", "the light on")
        answered = last_answer_clock(self.server)
        self.server.stop()
        self.wait_for(driver, lambda: self.text(driver, "server") ==
                      "The server does not answer; trying again.", "the server gone")
        # What the page showed stays, marked as old; no switch applies while nobody answers.
        self.wait_for(driver, lambda: self.readings(driver)["age"] == f"last known, {answered}",
                      "the readings marked old")
        self.assertIn("old", driver.find_element(By.ID, "connection-facts")
                      .get_attribute("class").split())
        self.assertEqual(self.applying(driver), set())
        # A switch that cannot reach the server says so beside it.
        driver.find_element(By.ID, "off").click()
        self.wait_for(driver, lambda: self.messages(driver) ==
                      {"light-message": "The server does not answer; Off was not sent."},
                      "the switch not sent")
        self.assertBeneath(driver, "light-message", "off")

        # Another run of the server: the message goes, and the panes show that run's lines
        # only, from its first.
        again = self.keep(Server(self.panel.port, http_port=port))
        self.wait_for(driver, lambda: self.text(driver, "server").startswith("Live"),
                      "the page follows the server again")
        self.wait_for(driver, lambda: not self.messages(driver), "the message gone")
        self.wait_for(driver, lambda: not self.pane(driver, "sent") and
                      not self.pane(driver, "received"), "the old run's lines gone")
        self.assertEqual(self.readings(driver)["age"], "")
        again.json("PUT", "connected", "Connected=true")
        self.wait_for_pane(driver, "sent", [(frame, OPENING) for frame in frames_of(GREETING)],
                           "the new server's traffic")
        self.assertEqual([text for text, _ in self.pane(driver, "sent")], frames_of(GREETING))

    def test_a_new_run_that_already_has_more_lines_than_the_panes(self):
        driver = self.open_page(self.server)
        port = self.server.http_port
        self.server.json("PUT", "connected", "Connected=true")
        self.wait_for_pane(driver, "received", [("*Q013", OPENING)], "the opening queries")
        # The page cut off while the server goes and another run answers more lines than the
        # panes have, the last of which reads as the panes' last does.
        driver.execute_cdp_cmd("Network.enable", {})
        offline = {"offline": True, "latency": 0, "downloadThroughput": -1,
                   "uploadThroughput": -1}
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", offline)
        self.server.stop()
        self.wait_for(driver, lambda: "does not answer" in self.text(driver, "server"),
                      "the server gone")
        again = self.keep(Server(self.panel.port, http_port=port))
        again.json("PUT", "connected", "Connected=true")
        self.assertEqual(again.json("PUT", "commandstring", "Command=>LOOO<&Raw=true")["Value"],
                         "*L01~")
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", dict(offline, offline=False))
        self.wait_for(driver, lambda: self.text(driver, "server").startswith("Live"),
                      "the page follows the server again")
        # Its lines from its first, and none of the old run's: each line as the new run has
        # it, to the millisecond.
        history = json.loads(again.request("GET", "/kelvane/v1/traffic")[2])["Lines"]
        self.wait_for(driver, lambda: driver.execute_script(LINE_TITLES) == [
            f"Line {line['Number']}, {line['Time']}, {line['Origin']}" for line in history],
            "the new run's lines only")

    def test_freeing_the_port_names_who_loses_it(self):
        driver = self.open_page(self.server)
        client = f"client {alpaca.device.Device._client_id} at 127.0.0.1"
        self.connected(self.server, self.panel)
        driver.find_element(By.ID, "connect").click()
        self.wait_for(driver, lambda: self.text(driver, "holders") == f"{client}, {PAGE}",
                      "both holders on the page")
        self.wait_for_applying(driver, {"disconnect"}, "the page's Disconnect applies")
        # The page's Disconnect leaves the panel to the imaging program.
        driver.find_element(By.ID, "disconnect").click()
        self.wait_for(driver, lambda: self.text(driver, "holders") == client, "the page let go")
        self.assertEqual(self.text(driver, "connection"), "connected")
        # Connected for the imaging program, not for the page: the page's Connect applies.
        self.wait_for_applying(driver, {"connect"}, "the page's Connect applies")
        # Freeing the port asks first, naming who loses it; declined, nothing changes.
        driver.find_element(By.ID, "free-port").click()
        alert = driver.switch_to.alert
        self.assertEqual(alert.text, f"Free the port for everyone? {client} will lose the panel.")
        alert.dismiss()
        self.assertEqual(self.text(driver, "holders"), client)
        driver.find_element(By.ID, "free-port").click()
        driver.switch_to.alert.accept()
        freed = {"port-message": f"The port was freed: {client} lost it."}
        self.wait_for(driver, lambda: self.messages(driver) == freed, "what the page says")
        self.assertBeneath(driver, "port-message", "free-port")
        self.wait_for(driver, lambda: self.text(driver, "holders") == "nobody", "nobody holds it")
        self.assertTrue(self.text(driver, "connection").startswith(
            f"not connected (the port was freed by {PAGE}"))
        self.assertEqual(self.messages(driver), freed)
        # Once someone holds the panel again, the message has had its day.
        driver.find_element(By.ID, "connect").click()
        self.wait_for(driver, lambda: self.text(driver, "holders") == PAGE, "the page holds it")
        self.wait_for(driver, lambda: not self.messages(driver), "the message gone")

    @staticmethod
    def page_errors(driver):
        """What the browser logged as errors (a script failure, a blocked load)."""
        return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def last_answer_clock(server):
    """When the panel last answered, on this machine's clock, as the page writes it."""
    lines = server.request("GET", "/kelvane/v1/traffic")[2]
    received = [line for line in json.loads(lines)["Lines"] if line["Direction"] == "received"]
    time = datetime.datetime.fromisoformat(received[-1]["Time"].replace("Z", "+00:00"))
    return time.astimezone().strftime("%H:%M:%S")


class SilentPanelOnThePage(PageFixture):
    def test_a_panel_that_does_not_answer_is_not_connected(self):
        panel = self.keep(PlayedPanel())
        server = self.keep(Server(panel.port))
        driver = self.open_page(server)
        driver.find_element(By.ID, "connect").click()
        why = "the panel does not answer: no answer to >SOOO< within 2000 ms"
        self.wait_for(driver, lambda: self.messages(driver) ==
                      {"connection-message": f"Connect was refused: {why}."}, "the refusal")
        self.assertBeneath(driver, "connection-message", "connect")
        self.assertEqual(self.text(driver, "connection"), f"not connected ({why})")
        self.assertEqual(self.text(driver, "holders"), "nobody")
        self.assertEqual(self.applying(driver), {"connect"})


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

    def test_readings_last_known_once_the_panel_is_unplugged(self):
        driver = self.open_page(self.server)
        self.wait_for(driver, lambda: self.readings(driver)["texts"] ==
                      ["01", "123", "128", "1.95 kHz (3)", "unknown"], "the readings")
        self.assertEqual(self.readings(driver)["age"], "")
        self.panel.unplug()
        self.wait_for(driver, lambda: self.readings(driver)["age"] ==
                      f"last known, {last_answer_clock(self.server)}", "the readings marked old")
        self.assertTrue(self.text(driver, "connection").startswith("not connected"))
        self.assertEqual(self.readings(driver)["texts"], ["01", "123", "128", "1.95 kHz (3)",
                                                          "unknown"])
        self.assertEqual(self.applying(driver), {"connect"})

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

    def test_controls_newest_traffic_and_an_error_on_one_screen(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        # A port named as udev names one, longer than the phone is wide.
        port = os.path.join(folder.name, "serial", "by-id",
                            "usb-Kelvane_Flat_Panel_Controller_0123456789ABCDEF-if00-port0")
        os.makedirs(os.path.dirname(port))
        panel = self.keep(PlayedPanel())
        os.symlink(panel.port, port)
        server = self.keep(Server(port))
        greeted(server, panel)
        driver = self.open_page(server, 390, 844, phone=True)
        self.wait_for_pane(driver, "received", [("*Q013", OPENING)], "the opening answers")
        # On, which the panel leaves unanswered.
        driver.find_element(By.ID, "on").click()
        self.wait_for(driver, lambda: self.messages(driver) ==
                      {"light-message": "On was refused: no answer within 2000 ms."},
                      "the refusal")
        layout = driver.execute_script("""
            const box = (element) => { const r = element.getBoundingClientRect();
                return {top: r.top, bottom: r.bottom}; };
            const ids = ['holders', 'connect', 'disconnect', 'free-port', 'on', 'off',
                         'light-message', 'level', 'frequencies'];
            const port = document.getElementById('port');
            // How far each reading reaches beyond the inside of its card.
            const beyond = [...document.querySelectorAll('#report dd')].map((reading) => {
                const card = reading.closest('.card');
                const inside = card.getBoundingClientRect().right - card.clientLeft -
                    parseFloat(getComputedStyle(card).paddingRight);
                return [reading.id, reading.getBoundingClientRect().right - inside];
            });
            return {height: innerHeight, scrolled: scrollY, beyond: beyond,
                    width: document.documentElement.scrollWidth,
                    boxes: Object.fromEntries(ids.map((id) => [id, box(
                        document.getElementById(id))])),
                    sent: box(document.querySelector('#sent li:last-child')),
                    received: box(document.querySelector('#received li:last-child')),
                    names: [...port.querySelectorAll('span')].map((name) => [name.textContent,
                        name.getClientRects().length, name.getBoundingClientRect().top])};""")
        self.assertEqual(layout["scrolled"], 0)
        boxes = dict(layout["boxes"], sent=layout["sent"], received=layout["received"])
        for name, box in boxes.items():
            with self.subTest(name):
                self.assertGreaterEqual(box["top"], 0)
                self.assertLessEqual(box["bottom"], layout["height"])
        # The path breaks between names, after a "/", and nowhere else; nothing is wider than
        # the screen.
        names = layout["names"]
        self.assertEqual("".join(name for name, _, _ in names), port)
        self.assertTrue(all(pieces == 1 for _, pieces, _ in names))
        self.assertGreater(len({round(top) for _, _, top in names}), 1)
        self.assertLessEqual(layout["width"], 390)
        # Every reading inside its card, the light and the calibrator unknown as they are here.
        self.assertEqual(self.text(driver, "light"), "unknown")
        for reading, beyond in layout["beyond"]:
            self.assertLessEqual(beyond, 0.5, reading)
        # The panel answers again: the refusal's cause has gone.
        panel.answer("*L01~")
        self.wait_for(driver, lambda: not self.messages(driver), "the refusal gone")


# Where the page lays out a pane's lines: the row height, whether the pane shows its newest
# line, how far the line at its top starts above it, and the boxes of the long line (the last)
# and of the short one before it: its text's rows and its origin.
PANE_LAYOUT = """const pane = document.getElementById(arguments[0]);
    const top = pane.getBoundingClientRect().top + pane.clientTop;
    const row = parseFloat(getComputedStyle(pane).lineHeight);
    const lines = [...pane.children];
    const first = lines.find((line) => line.getBoundingClientRect().bottom > top + 0.5);
    const box = (r) => ({top: r.top, bottom: r.bottom, left: r.left, right: r.right});
    // The text's rows: its pieces of text, by the middle of the row they are on.
    const rows = (line) => {
        const range = document.createRange();
        range.selectNodeContents(line.querySelector('.text'));
        const found = new Map();
        for (const r of range.getClientRects()) {
            const middle = Math.round((r.top + r.bottom) / 2);
            const row = found.get(middle) ?? {middle: middle, left: r.left, right: r.right};
            found.set(middle, {middle: middle, left: Math.min(row.left, r.left),
                               right: Math.max(row.right, r.right)});
        }
        return [...found.values()].sort((a, b) => a.middle - b.middle);
    };
    const origin = (line) => {
        const r = line.querySelector('.origin').getBoundingClientRect();
        return {middle: (r.top + r.bottom) / 2, top: r.top, bottom: r.bottom, left: r.left,
                right: r.right};
    };
    const [short, long] = lines.slice(-2);
    return {row: row, top: top, bottom: top + pane.clientHeight,
            right: pane.getBoundingClientRect().right,
            newest: pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1,
            above: top - first.getBoundingClientRect().top,
            longRows: rows(long), longOrigin: origin(long),
            shortRows: rows(short), shortOrigin: origin(short)};"""
SIZES = (("a phone", (390, 844), {"phone": True}), ("a desktop", (1280, 800), {}))


class TrafficPanes(PageFixture):
    """Lines as a pane shows them: whole rows, and a long one beside its origin."""

    def test_whole_lines_at_the_top_and_a_long_line_beside_its_origin(self):
        panel = self.keep(PlayedPanel())
        server = self.keep(Server(panel.port))
        greeted(server, panel)
        panel.answer("*L01~" * 40 + "*" + "noise " * 80 + "~")
        for size, (width, height), options in SIZES:
            with self.subTest(size):
                driver = self.open_page(server, width, height, **options)
                self.wait_for(driver, lambda: self.pane(driver, "received")[-1][0].startswith(
                    "*noise"), "the long line")
                layout = driver.execute_script(PANE_LAYOUT, "received")
                row = layout["row"]
                self.assertTrue(layout["newest"])
                # The top of the pane falls between two rows, never across one.
                self.assertAlmostEqual(layout["above"] / row, round(layout["above"] / row),
                                       delta=0.02)
                long_rows = layout["longRows"]
                self.assertGreater(len(long_rows), 5)
                # Taller than the pane shows of it, the long line keeps its origin in sight,
                # on one of its rows.
                origin = layout["longOrigin"]
                self.assertGreaterEqual(origin["top"], layout["top"] - 0.5)
                self.assertLessEqual(origin["bottom"], layout["bottom"] + 0.5)
                self.assertTrue(any(abs(r["middle"] - origin["middle"]) <= 1 for r in long_rows))

                # Scrolled to its start: the origin on its first row, after the text, inside
                # the pane; the rows after the first indented, so that none looks like a line
                # of its own.
                driver.execute_script(
                    "document.querySelector('#received li:last-child').scrollIntoView()")
                layout = driver.execute_script(PANE_LAYOUT, "received")
                first, *rest = layout["longRows"]
                origin = layout["longOrigin"]
                self.assertAlmostEqual(origin["middle"], first["middle"], delta=1)
                self.assertGreaterEqual(origin["left"], max(r["right"] for r in layout["longRows"]))
                self.assertLessEqual(origin["right"], layout["right"])
                self.assertTrue(all(r["left"] > first["left"] + row / 2 for r in rest))
                # A short line: one row, its origin on it.
                self.assertEqual(len(layout["shortRows"]), 1)
                self.assertAlmostEqual(layout["shortOrigin"]["middle"],
                                       layout["shortRows"][0]["middle"], delta=1)


class MessagesBesideTheirControls(PageFixture):
    """Each refusal says what was refused and why, under the control that asked, and goes once
    its cause has gone."""

    def test_refusals_under_their_controls_until_the_panel_is_connected(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        # A port that is not there yet.
        port = os.path.join(folder.name, "panel")
        panel = self.keep(PlayedPanel())
        server = self.keep(Server(port))
        refused = "was refused: the panel is not connected."
        rows = [
            ("connect", lambda driver: driver.find_element(By.ID, "connect").click(),
             "connection-message", f"Connect was refused: couldn't open {port}: code 1, the "
             "device does not exist (unplugged, or renamed since the list was read)."),
            ("on", lambda driver: driver.find_element(By.ID, "on").click(),
             "light-message", f"On {refused}"),
            ("level", lambda driver: driver.find_element(By.ID, "level").send_keys(
                Keys.ARROW_RIGHT), "level-message", f"Brightness 1 {refused}"),
            ("frequencies", lambda driver: Select(driver.find_element(By.ID, "frequencies"))
             .select_by_visible_text("488 Hz"), "frequency-message", f"Frequency 5 {refused}"),
        ]
        for size, (width, height), options in SIZES:
            with self.subTest(size):
                driver = self.open_page(server, width, height, **options)
                shown = {}
                for control, act, message, text in rows:
                    act(driver)
                    shown[message] = text
                    self.wait_for(driver, lambda: self.messages(driver) == shown,
                                  f"the refusal of {control}")
                for control, _, message, _ in rows:
                    self.assertBeneath(driver, message, control)
        self.assertEqual(panel.wire(), "")
        # The port there and the panel connected by another client: every cause has gone.
        os.symlink(panel.port, port)
        greeted(server, panel)
        self.wait_for(driver, lambda: not self.messages(driver), "the refusals gone")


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
  "PUT a named request": () => fetch(server + "/kelvane/v1/request", {method: "PUT",
      headers: {"X-Kelvane-Origin": "page"}, body: new URLSearchParams({Name: "on"})}),
  "POST a named request without CORS": () => fetch(server + "/kelvane/v1/request",
      {method: "POST", mode: "no-cors", body: new URLSearchParams({Name: "on"})}),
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
        for name in ("PUT as the page", "PUT", "PUT a named request", "read the traffic",
                     "read the state"):
            self.assertIn(f'"{name}":"refused: TypeError"', results)
        for name in ("POST without CORS", "POST a named request without CORS"):
            self.assertIn(f'"{name}":"went through: opaque"', results)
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
