"""indi_kelvane in indiserver, in Network mode through kelvane-alpaca's line port, beside libindi's
filter wheel simulator, an alpyca client and the page's own HTTP calls: one panel, every client
named in the traffic, each connecting and going on its own, and the driver following what the
others change.

Run as alpaca_rig's tests are (KELVANE_ALPACA KELVANE_PANEL_SIM [unittest arguments]); the INDI
programs come from the environment: KELVANE_INDI_DRIVER, KELVANE_INDISERVER, KELVANE_INDI_SETPROP,
KELVANE_INDI_GETPROP, KELVANE_INDI_EVAL, KELVANE_INDI_WHEEL."""

import json
import os
import re
import socket
import subprocess
import tempfile
import threading
import urllib.parse

import alpaca_rig
from alpaca.covercalibrator import CalibratorStatus
from alpaca_rig import (DEADLINE_S, GREETING, EventListener, Fixture, Server, Simulator,
                        free_port, run, wait_until)

DEVICE = "Kelvane Panel"
WHEEL = "Filter Simulator"
STATES = ["Idle", "Ok", "Busy", "Alert"]
FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def program(name):
    path = os.environ.get(name)
    if not path:
        raise SystemExit(f"{name} is not set")
    return path


class Recorder:
    """A plain INDI client on a socket of its own that keeps every vector the server sends, to
    find a state that came and went between two waits."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), DEADLINE_S)
        self.socket.sendall(b'<getProperties version="1.7"/>\n')
        self.received = b""
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        try:
            while chunk := self.socket.recv(65536):
                with self._lock:
                    self.received += chunk
        except OSError:
            pass

    def states_of(self, device, name):
        """The states of every update of the property so far, in order."""
        with self._lock:
            text = self.received.decode("utf-8", "replace")
        pattern = (r'<(?:set|def)\w+Vector[^>]*?device="' + re.escape(device) + r'"[^>]*?name="' +
                   re.escape(name) + r'"[^>]*?state="(\w+)"')
        return re.findall(pattern, text)

    def stop(self):
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.socket.close()
        self._thread.join(DEADLINE_S)


class IndiServer:
    """indiserver on a free port running indi_kelvane and the wheel simulator, with a home of
    its own so no saved configuration comes in."""

    def __init__(self):
        self.home = tempfile.TemporaryDirectory()
        self.port = free_port()
        self.process = subprocess.Popen(
            [program("KELVANE_INDISERVER"), "-p", str(self.port), "-r", "0", "-u",
             os.path.join(self.home.name, "indiserver.socket"), program("KELVANE_INDI_DRIVER"),
             program("KELVANE_INDI_WHEEL")],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            env=dict(alpaca_rig.CHILD_ENV, HOME=self.home.name))
        self.log = alpaca_rig.Output(self.process.stderr)
        wait_until(lambda: self.get("DRIVER_INFO.DRIVER_EXEC") is not None, "indiserver answers")

    def client(self, name, *arguments, timeout=DEADLINE_S + 5):
        if self.process.poll() is not None:
            raise AssertionError(f"indiserver ended: {self.log.text()}")
        return subprocess.run([program(name), "-p", str(self.port), *arguments],
                              capture_output=True, text=True, timeout=timeout)

    def set(self, *assignments, device=DEVICE):
        done = self.client("KELVANE_INDI_SETPROP", *(f"{device}.{each}" for each in assignments))
        if done.returncode != 0:
            raise AssertionError(f"indi_setprop {assignments}: {done.stderr}")

    def get(self, element, device=DEVICE):
        done = self.client("KELVANE_INDI_GETPROP", "-t", "2", "-1", f"{device}.{element}")
        return done.stdout.strip() if done.returncode == 0 else None

    def wait_for(self, expression):
        done = self.client("KELVANE_INDI_EVAL", "-w", "-t", str(int(DEADLINE_S)), expression)
        if done.returncode != 0:
            raise AssertionError(f"not within {DEADLINE_S} s: {expression} "
                                 f"({done.stdout}{done.stderr}); the driver said: "
                                 f"{self.log.text()[-2000:]}")

    def wait_for_state(self, element, state, value=None, device=DEVICE):
        """Waits until the element's property is in the state and, when given, the element has
        the value (a number, or "On"/"Off")."""
        prop = element.split(".")[0]
        expression = f'"{device}.{prop}._STATE"=={STATES.index(state)}'
        if value is not None:
            number = {"On": 1, "Off": 0}.get(value, value)
            expression += f' && "{device}.{element}"=={number}'
        self.wait_for(expression)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(DEADLINE_S)
        self.home.cleanup()


def put(server, member, fields, origin=None):
    headers = dict(FORM, **({"X-Kelvane-Origin": origin} if origin else {}))
    status, _, content = server.request("PUT", f"/api/v1/covercalibrator/0/{member}",
                                        urllib.parse.urlencode(fields), headers)
    if status != 200:
        raise AssertionError(f"PUT {member}: HTTP {status} {content!r}")
    answer = json.loads(content)
    if answer["ErrorNumber"] != 0:
        raise AssertionError(f"PUT {member}: {answer}")
    return answer


def state(server):
    return json.loads(server.request("GET", "/kelvane/v1/state")[2])


def last_brightness(wire):
    """The level of the last brightness frame the panel received."""
    return int(re.findall(r">B(\d{3})<", wire)[-1])


class Shared(Fixture):
    """The simulated panel behind kelvane-alpaca with its line port, and indi_kelvane connected
    to that port in Network mode."""

    def setUp(self):
        self.panel = self.keep(Simulator())
        self.line_port = free_port()
        self.server = self.keep(Server(self.panel.port, "--line-port", str(self.line_port)))
        self.listener = EventListener(self.server)
        self.addCleanup(self.listener.close)
        self.indi = self.keep(IndiServer())
        self.recorder = self.keep(Recorder(self.indi.port))
        self.indi.set("CONNECTION_MODE.CONNECTION_TCP=On")
        self.indi.wait_for_state("CONNECTION_MODE.CONNECTION_TCP", "Ok", "On")
        self.indi.set("PANEL_SETTLE.SETTLE_SECONDS=0", "DEVICE_ADDRESS.ADDRESS=127.0.0.1",
                      f"DEVICE_ADDRESS.PORT={self.line_port}")
        self.indi.set("CONNECTION.CONNECT=On")
        self.indi.wait_for_state("PANEL_INFO", "Ok")
        self.line_name = wait_until(
            lambda: next((name for name in state(self.server)["Holders"]
                          if name.startswith("a line client at 127.0.0.1:")), None),
            "the driver holds the panel through the line port")

    def alpaca_client(self):
        """An alpyca client connected beside the driver: the port is open already."""
        device = self.server.device()
        device.Connected = True
        self.assertTrue(device.Connected)
        return device

    def indi_intensity(self, level):
        self.indi.set(f"FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE={level}")
        self.indi.wait_for_state("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "Ok", level)

    def test_indi_alpaca_and_the_page_interleave_on_one_panel_each_named(self):
        device = self.alpaca_client()
        alpaca_name = f"client {device._client_id} at 127.0.0.1"
        put(self.server, "connected", {"Connected": "true"}, "page")
        failures = []

        def alpaca_commands():
            try:
                for level in range(100, 120):
                    device.CalibratorOn(level)
            except Exception as failure:  # alpyca raises the Alpaca error, 0x407 among them
                failures.append(failure)

        alpaca = threading.Thread(target=alpaca_commands)
        alpaca.start()
        for level in range(10, 20):
            self.indi_intensity(level)
            put(self.server, "calibratoron", {"Brightness": str(level + 200)}, "page")
        alpaca.join(DEADLINE_S * 4)
        self.assertEqual(failures, [])
        self.assertFalse(alpaca.is_alive())

        # What the panel got last is what every client shows, the driver once it has asked.
        # A calibrator's switch replaces what of an older one, anyone's, has not gone out; the
        # driver's commands all go out, in order, and the last switch asked for wins.
        wait_until(lambda: device.CalibratorState == CalibratorStatus.Ready, "the calibrator ready")
        wire = wait_until(lambda: last_brightness(self.panel.wire()) == device.Brightness and
                          self.panel.wire(), "the calibrator's brightness is the panel's")
        levels = [int(each) for each in re.findall(r">B(\d{3})<", wire)]
        self.assertEqual([each for each in levels if each < 100], list(range(10, 20)))
        self.assertEqual(len(levels), len(set(levels)))
        self.assertLessEqual(set(levels), {*range(10, 20), *range(100, 120), *range(210, 220)})
        level = last_brightness(wire)
        self.indi.wait_for_state("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "Ok", level)
        self.indi.wait_for_state("FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON", "Ok", "On")
        # No command of the driver's failed, however the others crowded the line.
        self.assertNotIn("Alert", self.recorder.states_of(DEVICE, "FLAT_LIGHT_INTENSITY"))
        self.assertNotIn("Alert", self.recorder.states_of(DEVICE, "CONNECTION"))
        # Each frame is named by the client it came from.
        sent = [(text, origin) for direction, text, origin in self.listener.traffic()
                if direction == "sent"]
        def asker(level):
            return (self.line_name if level < 100 else alpaca_name if level < 200 else
                    "the page at 127.0.0.1")

        levels_sent = [(int(text[2:5]), origin) for text, origin in sent
                       if text.startswith(">B")]
        self.assertEqual([(level, asker(level)) for level, _ in levels_sent], levels_sent)
        self.assertEqual({origin for _, origin in sent},
                         {"the opening queries", self.line_name, alpaca_name,
                          "the page at 127.0.0.1"})

    def test_a_brightness_another_client_set_shows_in_the_driver(self):
        device = self.alpaca_client()
        for level in (123, 7):
            with self.subTest(level=level):
                device.CalibratorOn(level)
                self.indi.wait_for_state("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "Ok",
                                         level)
                self.indi.wait_for_state("FLAT_LIGHT_CONTROL.FLAT_LIGHT_ON", "Ok", "On")
        device.CalibratorOff()
        self.indi.wait_for_state("FLAT_LIGHT_CONTROL.FLAT_LIGHT_OFF", "Ok", "On")
        put(self.server, "commandstring", {"Command": ">FOO6<", "Raw": "true"}, "page")
        self.indi.wait_for_state("FREQUENCY.FREQ_6", "Ok", "On")
        # The driver only asked: nothing it learnt went back to the panel.
        ours = [text for direction, text, origin in self.listener.traffic()
                if direction == "sent" and origin == self.line_name]
        self.assertEqual(set(ours), set(re.findall(r">\w{4}<", GREETING)))

    def test_one_client_going_leaves_the_others_connected(self):
        device = self.alpaca_client()
        device.Connected = False
        self.indi_intensity(44)
        self.assertTrue(state(self.server)["Connected"])
        device.Connected = True
        self.indi.set("CONNECTION.DISCONNECT=On")
        self.indi.wait_for_state("CONNECTION", "Idle")
        wait_until(lambda: self.line_name not in state(self.server)["Holders"],
                   "the driver let go")
        self.assertTrue(device.Connected)
        device.CalibratorOn(55)
        wait_until(lambda: device.CalibratorState == CalibratorStatus.Ready, "the calibrator ready")
        self.assertEqual(device.Brightness, 55)
        # And the driver comes back beside it.
        self.indi.set("CONNECTION.CONNECT=On")
        self.indi.wait_for_state("PANEL_INFO", "Ok")
        self.indi.wait_for_state("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "Ok", 55)
        self.assertTrue(device.Connected)

    def test_the_preset_of_the_filter_in_place_reaches_the_panel_through_the_server(self):
        self.indi.set("CONNECTION.CONNECT=On", device=WHEEL)
        # The presets are named after the wheel's filters: Red in slot 1, where it stands.
        self.indi.wait_for_state("FLAT_LIGHT_FILTER_INTENSITY", "Ok")
        self.indi.set("FLAT_LIGHT_FILTER_INTENSITY.Red=33;Green=44")
        self.indi.wait_for_state("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "Ok", 33)
        self.indi.set("FILTER_SLOT.FILTER_SLOT_VALUE=2", device=WHEEL)
        self.indi.wait_for_state("FILTER_SLOT.FILTER_SLOT_VALUE", "Ok", 2, device=WHEEL)
        self.indi.wait_for_state("FLAT_LIGHT_INTENSITY.FLAT_LIGHT_INTENSITY_VALUE", "Ok", 44)
        wait_until(lambda: ("received", "*B01044", self.line_name) in self.listener.traffic(),
                   "the panel's answer to the preset, named by the driver's connection")
        self.assertEqual(re.findall(r">B\d{3}<", self.panel.wire()), [">B033<", ">B044<"])


class FirstOnTheLine(Fixture):
    """The driver the first to reach the server's panel: the server opens the port with the
    driver's first frame and settles the panel before it writes it."""

    def test_the_driver_connects_at_both_programs_own_settle(self):
        panel = self.keep(Simulator())
        line_port = free_port()
        # Both at the settle they take when nobody says otherwise.
        server = self.keep(Server(panel.port, "--line-port", str(line_port), settle="2"))
        indi = self.keep(IndiServer())
        indi.set("CONNECTION_MODE.CONNECTION_TCP=On")
        indi.wait_for_state("CONNECTION_MODE.CONNECTION_TCP", "Ok", "On")
        self.assertEqual(indi.get("PANEL_SETTLE.SETTLE_SECONDS"), "2")
        indi.set("DEVICE_ADDRESS.ADDRESS=127.0.0.1", f"DEVICE_ADDRESS.PORT={line_port}")
        indi.set("CONNECTION.CONNECT=On")
        indi.wait_for_state("PANEL_INFO", "Ok")
        self.assertEqual(indi.get("CONNECTION.CONNECT"), "On")
        self.assertEqual(indi.get("PANEL_INFO.ID"), "01")
        # The server's own opening queries, then the driver's, through its one queue.
        self.assertTrue(panel.wire().startswith(GREETING + GREETING), panel.wire())


if __name__ == "__main__":
    run()
