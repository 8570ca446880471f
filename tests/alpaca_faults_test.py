"""kelvane-alpaca driven through alpyca against the simulator playing a faulty panel: one that
answers slowly, one after another; a line that puts a stray byte before every answer; an
answer cut off before its "~"; and a port where nothing answers.

Run by ctest: alpaca_faults_test.py KELVANE_ALPACA KELVANE_PANEL_SIM, with alpyca on PYTHONPATH.
"""

import json
import re
import sys

try:
    import alpaca.device
    from alpaca.covercalibrator import CalibratorStatus
except ImportError as failure:
    sys.exit(f"alpyca and its packages (python3-requests, python3-ifaddr, python3-dateutil) are "
             f"needed: {failure}")

from alpaca_monitor_test import traffic
from alpaca_rig import GREETING, Fixture, Server, Simulator, run, wait_until

# Slower than a panel's answer may take when measured from the frames written together, but
# within the time each answer has of its own.
SLOW_MS = "1200"
# Four answers of a slow panel one after another, with room for a busy machine.
SLOW_DEADLINE_S = 30.0
FORM = {"Content-Type": "application/x-www-form-urlencoded"}


class FaultyPanel(Fixture):
    """A server on the simulator started with the given faults."""

    def start(self, *faults):
        self.panel = self.keep(Simulator(*faults))
        self.server = self.keep(Server(self.panel.port))
        return self.server.device()

    def connect(self, device):
        # Connect returns at once; a slow panel's opening answers take longer than a PUT
        # Connected=true may wait in alpyca.
        device.Connect()
        wait_until(lambda: not device.Connecting, "connecting ends", SLOW_DEADLINE_S)
        self.assertTrue(device.Connected)
        self.assertWire(self.panel, GREETING)

    def calibrator_error(self):
        """Why the calibrator state is Error, asked as the alpyca client that connected."""
        asker = f"?ClientID={alpaca.device.Device._client_id}"
        return self.server.json("GET", "calibratorstate", query=asker)["ErrorMessage"]

    def switch_on(self, device, level):
        before = self.panel.wire()
        device.CalibratorOn(level)
        wait_until(lambda: device.CalibratorState != CalibratorStatus.NotReady,
                   f"switching on at {level} ends", SLOW_DEADLINE_S)
        self.assertEqual(device.CalibratorState, CalibratorStatus.Ready, self.calibrator_error())
        self.assertEqual(device.Brightness, level)
        self.assertWireGrows(self.panel, before, f">LOOO<>B{level:03d}<")

    def assertEveryAnswerWasAsked(self):
        """Every answer shows in the traffic with the asker of the frame it answers: the last
        one sent before it with its letter."""
        asker = {}
        answers = 0
        for direction, text, origin in traffic(self.server):
            code = text.find("*" if direction == "received" else ">")
            if code < 0 or code + 1 >= len(text):
                continue
            letter = text[code + 1]
            if direction == "sent":
                asker[letter] = origin
            else:
                answers += 1
                self.assertEqual(origin, asker.get(letter), f"the asker of {text!r}")
        self.assertTrue(answers)


class SlowPanel(FaultyPanel):
    def test_connects_and_switches_on(self):
        device = self.start("--answer-delay", SLOW_MS)
        self.connect(device)
        self.switch_on(device, 50)
        self.assertEveryAnswerWasAsked()
        # What the opening answers reported was taken too.
        self.assertEqual(device.Action("FirmwareVersion", ""), "123")


class StrayByteBeforeEveryAnswer(FaultyPanel):
    def test_every_flat_reaches_ready(self):
        for stray in ("00", "ff", "61", "23"):
            with self.subTest(stray=stray):
                device = self.start("--stray-byte", "--stray-value", stray)
                self.connect(device)
                for level in (50, 255, 0, 17):
                    self.switch_on(device, level)
                self.assertEveryAnswerWasAsked()
                # What the opening answers reported was taken too.
                self.assertEqual(device.Action("PanelID", ""), "01")
                self.assertEqual(device.Action("Frequency", ""), "3")
                self.server.stop()
                self.panel.stop()


class CutAnswer(FaultyPanel):
    def test_the_next_command_ends_right(self):
        # The fifth answer is the light's, the first after the opening queries: "*L01", no "~".
        device = self.start("--cut-answer", "5")
        self.connect(device)
        device.CalibratorOn(40)
        wait_until(lambda: device.CalibratorState == CalibratorStatus.Error, "Error",
                   SLOW_DEADLINE_S)
        self.assertEqual(self.calibrator_error(), "no answer within 2000 ms")
        # The dead fragment answers nothing after it: the next answers are whole and taken.
        self.switch_on(device, 60)
        before = self.panel.wire()
        device.CalibratorOff()
        wait_until(lambda: device.CalibratorState != CalibratorStatus.NotReady, "Off ends",
                   SLOW_DEADLINE_S)
        self.assertEqual(device.CalibratorState, CalibratorStatus.Off)
        self.assertWireGrows(self.panel, before, ">DOOO<")


class SilentPort(FaultyPanel):
    def test_put_connected_is_an_error_and_stays_unconnected(self):
        self.start("--silent")
        # Answered once connecting is given up, after each opening query's time has run out.
        status, _, content = self.server.request("PUT", "/api/v1/covercalibrator/0/connected",
                                                 "Connected=true", FORM, timeout=SLOW_DEADLINE_S)
        self.assertEqual(status, 200, content)
        reply = json.loads(content)
        self.assertNotEqual(reply["ErrorNumber"], 0, reply)
        self.assertRegex(reply["ErrorMessage"], re.compile(r">[SJVQ]OOO<"))
        self.assertFalse(self.server.json("GET", "connected")["Value"])
        self.assertFalse(self.server.json("GET", "connecting")["Value"])
        self.assertTrue(self.panel.wire().startswith(">SOOO<"), self.panel.wire())

    def test_connect_ends_unconnected(self):
        device = self.start("--silent")
        device.Connect()
        wait_until(lambda: not device.Connecting, "connecting ends", SLOW_DEADLINE_S)
        self.assertFalse(device.Connected)
        self.assertTrue(self.panel.wire().startswith(">SOOO<"), self.panel.wire())


if __name__ == "__main__":
    run()
