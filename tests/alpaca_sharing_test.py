"""kelvane-alpaca shared by several clients at once: each client's connection is its own, the
port closes with the last holder, a person can free it for all, and a panel that does not
answer the opening queries is not connected."""

import json
import os
import subprocess
import sys
import urllib.parse

from alpaca.covercalibrator import CalibratorStatus
from alpaca.exceptions import DriverException

import alpaca.device
from alpaca_rig import (DEADLINE_S, GREETING, EventListener, Fixture, PlayedPanel, Server,
                        Simulator, run, wait_until)

API = "/api/v1/covercalibrator/0/"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}

# A second Alpaca client: alpyca gives every device of one process the same ClientID, so the
# other client runs in a process of its own. It connects, says so, then does what it is told
# on standard input, line by line, answering each.
OTHER_CLIENT = """
import sys
import alpaca.device
from alpaca.covercalibrator import CoverCalibrator
device = CoverCalibrator(sys.argv[1], 0)
device.Connected = True
print(alpaca.device.Device._client_id, flush=True)
for line in sys.stdin:
    if line.strip() == "disconnect":
        device.Connected = False
    print(device.Connected, flush=True)
"""


class OtherClient:
    def __init__(self, server):
        self.process = subprocess.Popen(
            [sys.executable, "-c", OTHER_CLIENT, server.address], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, text=True, env=dict(os.environ))
        self.name = f"client {self.process.stdout.readline().strip()} at 127.0.0.1"

    def ask(self, what):
        """Sends a line ("disconnect", or anything to read Connected); returns Connected."""
        self.process.stdin.write(what + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip() == "True"

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(DEADLINE_S)


def put(server, path, fields=None, origin=None):
    headers = dict(FORM, **({"X-Kelvane-Origin": origin} if origin else {}))
    status, _, content = server.request("PUT", path, urllib.parse.urlencode(fields or {}),
                                        headers)
    if status != 200:
        raise AssertionError(f"PUT {path}: HTTP {status} {content!r}")
    return json.loads(content)


def state(server):
    return json.loads(server.request("GET", "/kelvane/v1/state")[2])


def holders(server):
    return state(server)["Holders"]


class SharedPanel(Fixture):
    def setUp(self):
        self.panel = self.keep(Simulator())
        self.server = self.keep(Server(self.panel.port))
        self.imaging = self.connected(self.server, self.panel)
        self.name = f"client {alpaca.device.Device._client_id} at 127.0.0.1"

    def test_one_clients_disconnect_leaves_the_panel_to_the_others(self):
        other = self.keep(OtherClient(self.server))
        # The second connect finds the panel connected: no opening queries again.
        self.assertEqual(holders(self.server), [self.name, other.name])
        self.assertFalse(other.ask("disconnect"))
        self.assertEqual(holders(self.server), [self.name])
        self.assertTrue(self.imaging.Connected)
        self.imaging.CalibratorOn(40)
        wait_until(lambda: self.imaging.CalibratorState == CalibratorStatus.Ready, "Ready")
        self.assertWire(self.panel, GREETING + ">LOOO<>B040<")
        # The last holder lets go: the port closes.
        self.imaging.Connected = False
        self.assertEqual((state(self.server)["Connected"], holders(self.server)), (False, []))

    def test_the_page_lets_go_without_taking_the_panel_from_a_client(self):
        # The page lets go by its Disconnect, or by going (its event stream closes).
        for way in ("Disconnect", "stream closed"):
            with self.subTest(way):
                page = EventListener(self.server, "?origin=page")
                self.addCleanup(page.close)
                answer = put(self.server, API + "connected", {"Connected": "true"}, "page")
                self.assertEqual(answer["ErrorNumber"], 0)
                self.assertEqual(holders(self.server), [self.name, "the page at 127.0.0.1"])
                if way == "Disconnect":
                    put(self.server, API + "connected", {"Connected": "false"}, "page")
                else:
                    page.close()
                wait_until(lambda: holders(self.server) == [self.name], "the page let go")
                self.assertTrue(self.imaging.Connected)
                self.imaging.CalibratorOff()
                wait_until(lambda: self.imaging.CalibratorState == CalibratorStatus.Off, "Off")
                page.close()
        self.assertWire(self.panel, GREETING + ">DOOO<>DOOO<")

    def test_a_window_that_goes_lets_go_and_the_port_closes_with_the_last(self):
        self.imaging.Connected = False
        window = EventListener(self.server, headers={"X-Kelvane-Origin": "window"})
        self.addCleanup(window.close)
        self.assertEqual(put(self.server, API + "connected", {"Connected": "true"},
                             "window")["ErrorNumber"], 0)
        self.assertEqual(holders(self.server), ["a window at 127.0.0.1"])
        window.close()
        wait_until(lambda: not state(self.server)["Connected"], "the port closed")
        self.assertEqual(holders(self.server), [])

    def test_freeing_the_port_names_everyone_who_loses_it(self):
        other = self.keep(OtherClient(self.server))
        # Only with PUT, as every change: another site's page cannot send it.
        self.assertEqual(self.server.request("GET", "/kelvane/v1/free-port")[0], 400)
        self.assertEqual(state(self.server)["Connected"], True)
        answer = put(self.server, "/kelvane/v1/free-port", origin="page")
        self.assertEqual(answer, {"Freed": [self.name, other.name]})
        self.assertFalse(self.imaging.Connected)
        self.assertFalse(other.ask("read"))
        now = state(self.server)
        self.assertEqual((now["Connected"], now["Holders"], now["Connection"]),
                         (False, [], f"not connected (the port was freed by the page at "
                                     f"127.0.0.1; {self.name}, {other.name} lost it)"))
        self.assertEqual(self.server.json("PUT", "calibratoroff", "")["ErrorNumber"], 0x407)
        self.assertWire(self.panel, GREETING)


class KeptOpen(Fixture):
    def test_the_port_stays_open_when_the_last_lets_go(self):
        panel = self.keep(Simulator())
        server = self.keep(Server(panel.port, "--keep-open"))
        device = self.connected(server, panel)
        device.Connected = False
        self.assertFalse(device.Connected)
        self.assertEqual((state(server)["Connected"], holders(server)), (True, []))
        # Connecting again finds it open: no opening queries again.
        device.Connected = True
        self.assertTrue(device.Connected)
        device.CalibratorOff()
        self.assertWire(panel, GREETING + ">DOOO<")


class UnansweredOpening(Fixture):
    def test_a_panel_that_does_not_answer_is_not_connected(self):
        # Which query went unanswered: the first whose answer did not come.
        rows = [("silent", "", ">SOOO<"), ("only *S", "*S01000~", ">JOOO<"),
                ("no *Q", "*S01000~*J01128~*V01123~", ">QOOO<")]
        for name, answers, unanswered in rows:
            with self.subTest(name):
                panel = self.keep(PlayedPanel())
                server = self.keep(Server(panel.port))
                why = f"the panel does not answer: no answer to {unanswered} within 2000 ms"
                connecting = put(server, API + "connect")
                self.assertEqual(connecting["ErrorNumber"], 0)
                wait_until(lambda: panel.wire() == GREETING, "the opening queries")
                panel.answer(answers)
                wait_until(lambda: not server.json("GET", "connecting")["Value"],
                           "connecting ended")
                self.assertFalse(server.json("GET", "connected")["Value"])
                self.assertEqual(state(server)["Connection"], f"not connected ({why})")
                # PUT Connected=true answers with the error itself: the panel, played no
                # further, now leaves the status query unanswered.
                device = server.device()
                with self.assertRaises(DriverException) as refused:
                    device.Connected = True
                self.assertIn("the panel does not answer: no answer to >SOOO<",
                              str(refused.exception))
                self.assertFalse(device.Connected)
                self.assertEqual(state(server)["Holders"], [])


class Restart(Fixture):
    def test_a_listener_from_before_a_restart_gets_the_new_runs_lines(self):
        panel = self.keep(Simulator())
        first = self.keep(Server(panel.port))
        device = self.connected(first, panel)
        for level in (10, 20, 30):
            device.CalibratorOn(level)
            wait_until(lambda: device.CalibratorState == CalibratorStatus.Ready, "Ready")
        listener = EventListener(first, "?since=0")
        self.addCleanup(listener.close)
        wait_until(lambda: len(listener.of_kind("traffic")) == 20, "the first run's 20 lines")
        last_id = listener.events[-1][1]
        old_run = listener.of_kind("state")[0]["Run"]
        first.stop()
        listener.close()

        # The browser comes back to the new server with the old run's ID: 20 against 8 lines.
        second = self.keep(Server(panel.port, http_port=first.http_port))
        self.connected(second, panel)
        back = EventListener(second, headers={"Last-Event-ID": last_id})
        self.addCleanup(back.close)
        wait_until(lambda: len(back.of_kind("traffic")) == 8, "the new run's 8 lines")
        run = back.of_kind("state")[0]["Run"]
        self.assertNotEqual(run, old_run)
        self.assertEqual([line["Number"] for line in back.of_kind("traffic")], list(range(1, 9)))
        self.assertEqual([number for event, number, _ in back.events if event == "traffic"],
                         [f"{run}-{n}" for n in range(1, 9)])
        self.assertEqual(back.traffic()[0], ("sent", ">SOOO<", "the opening queries"))


if __name__ == "__main__":
    run()
