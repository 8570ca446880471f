"""What kelvane-alpaca shows its own clients (the page, an attached window, kelvane-ctl) besides
the Alpaca API: the state, the traffic with who caused each line, the live event stream, and the
panel's requests sent as frames through commandstring and commandblind or by name through
/kelvane/v1/request. Driven by alpyca and raw
HTTP against the panel simulator, or a pseudo-terminal the test plays the panel on.

Run by ctest: alpaca_monitor_test.py KELVANE_ALPACA KELVANE_PANEL_SIM, with alpyca on PYTHONPATH.
"""

import datetime
import http.client
import json
import socket
import sys
import urllib.parse

try:
    import alpaca.device
    from alpaca.covercalibrator import CalibratorStatus
except ImportError as failure:
    sys.exit(f"alpyca and its packages (python3-requests, python3-ifaddr, python3-dateutil) are "
             f"needed: {failure}")

from alpaca_rig import (DEADLINE_S, GREETING, EventListener, Fixture, PlayedPanel, Server,
                        Simulator, greeted, measurable_memory, run, wait_until)

API = "/api/v1/covercalibrator/0/"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}
OPENING = "the opening queries"
# The most untaken traffic a listener may leave waiting, as the manual states it.
LISTENER_BOUND = 256 * 1024


def get_json(server, path, headers=None):
    status, kind, content = server.request("GET", path, headers=headers)
    if status != 200:
        raise AssertionError(f"GET {path}: HTTP {status} {content!r}")
    if kind != "application/json":
        raise AssertionError(f"GET {path}: {kind}")
    return json.loads(content)


def traffic(server, since=None):
    """Every kept line from `since` on as (direction, text, origin), page after page."""
    lines = []
    query = "" if since is None else f"?since={since}"
    while True:
        answer = get_json(server, f"/kelvane/v1/traffic{query}")
        lines += [(line["Direction"], line["Text"], line["Origin"]) for line in answer["Lines"]]
        if not answer["Lines"]:
            return lines
        query = f"?since={answer['Next']}"


def put(server, member, fields, origin=None):
    """A PUT as a client sends it: the answer's envelope, decoded."""
    headers = dict(FORM, **({"X-Kelvane-Origin": origin} if origin else {}))
    status, _, content = server.request("PUT", API + member, urllib.parse.urlencode(fields),
                                        headers)
    if status != 200:
        raise AssertionError(f"PUT {member}: HTTP {status} {content!r}")
    return json.loads(content)


def command(server, frames, member="commandstring", origin=None):
    return put(server, member, {"Command": frames, "Raw": "true"}, origin)


def named(server, fields, origin=None):
    """PUT /kelvane/v1/request: its status, and its answer decoded (a refusal's reason as text)."""
    headers = dict(FORM, **({"X-Kelvane-Origin": origin} if origin else {}))
    status, kind, content = server.request("PUT", "/kelvane/v1/request",
                                           urllib.parse.urlencode(fields), headers)
    return status, json.loads(content) if kind == "application/json" else content.decode().strip()


def exchanged(frames, answers, origin):
    """The traffic lines of frames sent and their answers received, for one asker."""
    return ([("sent", frame, origin) for frame in frames] +
            [("received", answer, origin) for answer in answers])


class StateAndTraffic(Fixture):
    """GET /kelvane/v1/state and /kelvane/v1/traffic, with the origin of every line."""

    def setUp(self):
        self.panel = self.keep(Simulator())
        self.server = self.keep(Server(self.panel.port))

    def test_state_before_and_after_connecting(self):
        before = get_json(self.server, "/kelvane/v1/state")
        # The run's name: eight hex digits, new at each start.
        self.assertRegex(before.pop("Run"), "^[0-9a-f]{8}$")
        self.assertEqual(before, {
            "Port": self.panel.port, "Connected": False, "Connecting": False,
            "Connection": "not connected", "CalibratorState": None, "CalibratorError": None,
            "Holders": [], "Waiting": [], "Next": 1,
            "Report": {"ID": None, "Firmware": None, "Brightness": None, "FrequencyCode": None,
                       "Frequency": None, "Light": None}})
        device = self.connected(self.server, self.panel)
        after = get_json(self.server, "/kelvane/v1/state")
        self.assertEqual(after["Report"], {"ID": "01", "Firmware": "123", "Brightness": 128,
                                           "FrequencyCode": 3, "Frequency": "1.95 kHz",
                                           "Light": None})
        self.assertEqual((after["Connected"], after["Connection"], after["CalibratorState"],
                          after["CalibratorError"]),
                         (True, "connected", CalibratorStatus.Unknown, None))
        self.assertEqual(after["Holders"], [f"client {device._client_id} at 127.0.0.1"])
        # The four queries and the simulator's four answers.
        self.assertEqual(after["Next"], 9)
        device.CalibratorOn(40)
        wait_until(lambda: get_json(self.server, "/kelvane/v1/state")["CalibratorState"] ==
                   CalibratorStatus.Ready, "Ready")
        state = get_json(self.server, "/kelvane/v1/state")
        self.assertEqual((state["Report"]["Light"], state["Report"]["Brightness"]), (True, 40))
        device.Connected = False
        state = get_json(self.server, "/kelvane/v1/state")
        self.assertEqual((state["Connected"], state["CalibratorState"]), (False, None))

    def test_every_line_says_who_caused_it(self):
        device = self.connected(self.server, self.panel)
        self.assertEqual(traffic(self.server), exchanged(
            GREETING_FRAMES, ["*S01000", "*J01128", "*V01123", "*Q013"], OPENING))
        alpyca = f"client {alpaca.device.Device._client_id} at 127.0.0.1"

        def alpyca_off():
            device.CalibratorOff()
            return {"ErrorNumber": 0}

        rows = [
            ("alpyca", alpyca_off, alpyca),
            ("ClientID", lambda: put(self.server, "calibratoroff", {"ClientID": "12"}),
             "client 12 at 127.0.0.1"),
            ("ClientID 0", lambda: put(self.server, "calibratoroff", {"ClientID": "0"}),
             "a client at 127.0.0.1"),
            ("no ClientID", lambda: put(self.server, "calibratoroff", {}),
             "a client at 127.0.0.1"),
            ("ClientID that is no number", lambda: put(self.server, "calibratoroff",
                                                       {"ClientID": "x7"}),
             "a client at 127.0.0.1"),
            ("ClientID beyond 32 bits", lambda: put(self.server, "calibratoroff",
                                                    {"ClientID": "4294967296"}),
             "a client at 127.0.0.1"),
            ("the page", lambda: put(self.server, "calibratoroff", {"ClientID": "5"}, "page"),
             "the page at 127.0.0.1"),
            ("a window", lambda: command(self.server, ">DOOO<", origin="window"),
             "a window at 127.0.0.1"),
            ("kelvane-ctl", lambda: command(self.server, ">DOOO<", origin="ctl"),
             "kelvane-ctl at 127.0.0.1"),
            ("another header value", lambda: put(self.server, "calibratoroff",
                                                 {"ClientID": "9"}, "Page"),
             "client 9 at 127.0.0.1"),
        ]
        for name, switch_off, origin in rows:
            with self.subTest(name):
                since = get_json(self.server, "/kelvane/v1/state")["Next"]
                self.assertEqual(switch_off()["ErrorNumber"], 0)
                wait_until(lambda: len(traffic(self.server, since)) == 2, "frame and answer")
                self.assertEqual(traffic(self.server, since),
                                 exchanged([">DOOO<"], ["*D01"], origin))
        # A frequency set through Action carries its asker too.
        since = get_json(self.server, "/kelvane/v1/state")["Next"]
        put(self.server, "action", {"Action": "Frequency", "Parameters": "6", "ClientID": "3"})
        self.assertEqual(traffic(self.server, since),
                         exchanged([">FOO6<"], ["*F016"], "client 3 at 127.0.0.1"))

    def test_lines_are_numbered_and_timed(self):
        started = datetime.datetime.now(datetime.timezone.utc)
        self.connected(self.server, self.panel)
        answer = get_json(self.server, "/kelvane/v1/traffic")
        self.assertEqual((answer["Oldest"], answer["Next"]), (1, 9))
        self.assertEqual([line["Number"] for line in answer["Lines"]], list(range(1, 9)))
        first = answer["Lines"][0]
        self.assertEqual(set(first), {"Number", "Time", "Direction", "Text", "Origin"})
        self.assertRegex(first["Time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        when = datetime.datetime.fromisoformat(first["Time"].replace("Z", "+00:00"))
        self.assertLessEqual(abs((when - started).total_seconds()), 60)

    def test_paths_are_read_with_get_and_refuse_what_is_malformed(self):
        rows = [
            ("PUT the state", "PUT", "/kelvane/v1/state", 400),
            ("POST the traffic", "POST", "/kelvane/v1/traffic", 400),
            ("no such path", "GET", "/kelvane/v1/nothing", 400),
            ("since empty", "GET", "/kelvane/v1/traffic?since=", 400),
            ("since negative", "GET", "/kelvane/v1/traffic?since=-1", 400),
            ("since not a number", "GET", "/kelvane/v1/traffic?since=abc", 400),
            ("since too long", "GET", "/kelvane/v1/traffic?since=" + "9" * 30, 400),
            ("events since not a number", "GET", "/kelvane/v1/events?since=x", 400),
            ("since beyond the newest", "GET", "/kelvane/v1/traffic?since=900", 200),
            ("names in any case", "GET", "/kelvane/v1/traffic?SINCE=2", 200),
        ]
        for name, method, path, expected in rows:
            with self.subTest(name):
                status, _, content = self.server.request(method, path, "" if method != "GET"
                                                         else None, FORM)
                self.assertEqual(status, expected, content)
        self.assertEqual(get_json(self.server, "/kelvane/v1/traffic?since=900"),
                         {"Lines": [], "Next": 1, "Oldest": 1})
        self.assertEqual(self.panel.wire(), "")

    def test_host_rule_and_no_cross_origin_headers(self):
        for path in ("/kelvane/v1/state", "/kelvane/v1/traffic", "/kelvane/v1/events"):
            with self.subTest(path):
                status, _, _ = self.server.request("GET", path,
                                                   headers={"Host": "evil.example:11111"})
                self.assertEqual(status, 403)
        connection = http_connection(self.server)
        for method, path in (("GET", "/kelvane/v1/state"), ("GET", "/kelvane/v1/traffic"),
                             ("OPTIONS", API + "commandstring")):
            connection.request(method, path, headers={
                "Origin": "http://evil.example", "Access-Control-Request-Method": "PUT",
                "Access-Control-Request-Headers": "x-kelvane-origin"})
            response = connection.getresponse()
            response.read()
            self.assertFalse([name for name, _ in response.getheaders()
                              if name.lower().startswith("access-control-")], path)
        connection.close()


class PlayedTraffic(Fixture):
    """Traffic that no request asked for, responses too long to keep whole, and a switch that
    the panel leaves unanswered."""

    def setUp(self):
        self.panel = self.keep(PlayedPanel())
        self.server = self.keep(Server(self.panel.port, "--traffic-lines", "10"))
        greeted(self.server, self.panel)

    def test_unasked_and_late_answers(self):
        since = get_json(self.server, "/kelvane/v1/state")["Next"]
        self.panel.answer("*S01000~")
        wait_until(lambda: traffic(self.server, since), "the unasked response")
        self.assertEqual(traffic(self.server, since), [("received", "*S01000", "unasked")])
        # A request that is not answered in time; its answer comes once it has ended.
        answer = command(self.server, ">LOOO<", origin="page")
        self.assertEqual((answer["ErrorNumber"], answer["ErrorMessage"]),
                         (0x500, "no answer within 2000 ms"))
        self.panel.answer("*L01~")
        wait_until(lambda: len(traffic(self.server, since)) == 3, "the late answer")
        self.assertEqual(traffic(self.server, since)[1:], [
            ("sent", ">LOOO<", "the page at 127.0.0.1"), ("received", "*L01", "unasked")])

    def test_a_switch_that_failed_says_why(self):
        listener = EventListener(self.server)
        self.addCleanup(listener.close)
        self.assertEqual(put(self.server, "calibratoron", {"Brightness": "30"})["ErrorNumber"], 0)
        failed = wait_until(
            lambda: [state for state in listener.of_kind("state")
                     if state["CalibratorState"] == CalibratorStatus.Error],
            "Error in a state event")[0]
        self.assertEqual(failed["CalibratorError"], "no answer within 2000 ms")
        state = get_json(self.server, "/kelvane/v1/state")
        self.assertEqual((state["CalibratorState"], state["CalibratorError"]),
                         (CalibratorStatus.Error, "no answer within 2000 ms"))
        # A switch that the panel confirms leaves the error behind.
        put(self.server, "calibratoroff", {})
        wait_until(lambda: self.panel.wire().endswith(">DOOO<"), ">DOOO< on the wire")
        self.panel.answer("*D01~")
        wait_until(lambda: listener.of_kind("state")[-1]["CalibratorState"] ==
                   CalibratorStatus.Off, "Off in a state event")
        self.assertIsNone(listener.of_kind("state")[-1]["CalibratorError"])

    def test_history_keeps_the_newest_lines(self):
        first = get_json(self.server, "/kelvane/v1/state")["Next"]
        self.panel.answer("".join(f"*B01{level:03d}~" for level in range(25)))
        wait_until(lambda: get_json(self.server, "/kelvane/v1/state")["Next"] == first + 25,
                   "25 more lines")
        answer = get_json(self.server, "/kelvane/v1/traffic?since=1")
        self.assertEqual((answer["Oldest"], answer["Next"]), (first + 15, first + 25))
        self.assertEqual([line["Text"] for line in answer["Lines"]],
                         [f"*B01{level:03d}" for level in range(15, 25)])

    def test_every_byte_is_a_character(self):
        # Control characters and bytes beyond ASCII, as the panel sent them; a response longer
        # than any panel's keeps its newest 4096 characters.
        noise = "".join(chr(byte) for byte in range(1, 256) if byte != ord("~"))
        for name, text in (("every byte", noise), ("too long", noise * 40)):
            with self.subTest(name):
                since = get_json(self.server, "/kelvane/v1/state")["Next"]
                self.panel.answer(text + "~")
                wait_until(lambda: traffic(self.server, since), "the response")
                [line] = get_json(self.server, f"/kelvane/v1/traffic?since={since}")["Lines"]
                self.assertEqual(line["Text"], text[-4096:])


GREETING_FRAMES = [GREETING[i:i + 6] for i in range(0, len(GREETING), 6)]


class OnTheSimulator(Fixture):
    """A server on the panel simulator."""

    def setUp(self):
        self.panel = self.keep(Simulator())
        self.server = self.keep(Server(self.panel.port))


class Commands(OnTheSimulator):
    """The panel's requests as frames: commandstring waits for the answers, commandblind for
    the frames to go out; anything else is refused and nothing is sent."""

    def test_each_request_goes_out_and_answers(self):
        self.connected(self.server, self.panel)
        rows = [
            (">LOOO<", "*L01~"), (">B120<", "*B01120~"), (">B000<", "*B01000~"),
            (">FOO5<", "*F015~"), (">DOOO<", "*D01~"),
            # The status query is answered first, then the other three.
            (GREETING, "*S01000~*J01000~*V01123~*Q015~"),
        ]
        wire = GREETING
        for frames, value in rows:
            with self.subTest(frames):
                answer = command(self.server, frames, origin="window")
                self.assertEqual((answer["ErrorNumber"], answer["Value"]), (0, value))
                wire += frames
                self.assertWire(self.panel, wire)

    def test_commandblind_and_alpyca(self):
        device = self.connected(self.server, self.panel)
        self.assertEqual(device.CommandString(">LOOO<", True), "*L01~")
        device.CommandBlind(">B077<", True)
        self.assertWireGrows(self.panel, GREETING, ">LOOO<>B077<")
        wait_until(lambda: device.Brightness == 77, "the panel's answer to the blind command")

    def test_refused_commands_send_nothing(self):
        rows = [
            ("not one of the panel's requests", {"Command": ">B256<", "Raw": "true"}, 0x401),
            ("two requests", {"Command": ">LOOO<>DOOO<", "Raw": "true"}, 0x401),
            ("a request with something after it", {"Command": ">LOOO<\r", "Raw": "true"},
             0x401),
            ("half the opening queries", {"Command": ">SOOO<>JOOO<", "Raw": "true"}, 0x401),
            ("Raw false", {"Command": ">LOOO<", "Raw": "false"}, 0x401),
            ("not connected", {"Command": ">LOOO<", "Raw": "true"}, 0x407),
        ]
        for member in ("commandstring", "commandblind"):
            for name, fields, error in rows:
                with self.subTest(member=member, case=name):
                    self.assertEqual(put(self.server, member, fields)["ErrorNumber"], error)
        for name, fields in (("no Raw", {"Command": ">LOOO<"}), ("no Command", {"Raw": "true"}),
                             ("Raw not a boolean", {"Command": ">LOOO<", "Raw": "yes"})):
            with self.subTest(name):
                status, _, _ = self.server.request("PUT", API + "commandstring",
                                                   urllib.parse.urlencode(fields), FORM)
                self.assertEqual(status, 400)
        self.assertEqual(command(self.server, ">LOOO<", "commandbool")["ErrorNumber"], 0x400)
        self.assertEqual(self.panel.wire(), "")
        # Connected, what is refused still sends nothing.
        self.connected(self.server, self.panel)
        for name, fields, error in rows[:-1]:
            with self.subTest(connected=name):
                self.assertEqual(put(self.server, "commandstring", fields)["ErrorNumber"], error)
        self.assertEqual(self.panel.wire(), GREETING)

    def test_a_switch_the_panel_confirms_is_the_calibrators_state(self):
        device = self.connected(self.server, self.panel)
        self.assertEqual(device.CalibratorState, CalibratorStatus.Unknown)
        command(self.server, ">LOOO<", origin="window")
        self.assertEqual(device.CalibratorState, CalibratorStatus.Ready)
        command(self.server, ">DOOO<", origin="page")
        self.assertEqual(device.CalibratorState, CalibratorStatus.Off)
        # A brightness alone switches nothing.
        command(self.server, ">B010<", origin="page")
        self.assertEqual(device.CalibratorState, CalibratorStatus.Off)


class NamedRequests(OnTheSimulator):
    """The panel's requests by name: the server builds their frames; a name or a value the panel
    does not take is refused, connected or not, and nothing is sent."""

    def test_each_request_goes_out_and_answers(self):
        self.connected(self.server, self.panel)
        rows = [
            ({"Name": "on"}, ">LOOO<", "*L01"),
            ({"Name": "brightness", "Value": "120"}, ">B120<", "*B01120"),
            ({"Name": "brightness", "Value": "0"}, ">B000<", "*B01000"),
            ({"Name": "brightness", "Value": "255"}, ">B255<", "*B01255"),
            ({"Name": "brightness", "Value": "007"}, ">B007<", "*B01007"),
            ({"Name": "frequency", "Value": "1"}, ">FOO1<", "*F011"),
            ({"Name": "frequency", "Value": "7"}, ">FOO7<", "*F017"),
            ({"Name": "off"}, ">DOOO<", "*D01"),
        ]
        wire = GREETING
        for fields, frames, answer in rows:
            with self.subTest(fields):
                self.assertEqual(named(self.server, fields, "page"), (200, {"Answers": [answer]}))
                wire += frames
                self.assertWire(self.panel, wire)
        sent = [line for line in traffic(self.server) if line[0] == "sent"][4:]
        self.assertEqual(sent, [("sent", frames, "the page at 127.0.0.1")
                                for _, frames, _ in rows])

    def test_refused_requests_send_nothing(self):
        brightness = 'Value must be a brightness from 0 to 255, not "%s"'
        frequency = 'Value must be a frequency code from 1 to 7, not "%s"'
        rows = [
            ("past the highest brightness", {"Name": "brightness", "Value": "256"},
             brightness % "256"),
            ("a negative brightness", {"Name": "brightness", "Value": "-1"}, brightness % "-1"),
            ("a brightness not a number", {"Name": "brightness", "Value": "12a"},
             brightness % "12a"),
            ("a brightness too long", {"Name": "brightness", "Value": "0000001"},
             brightness % "0000001"),
            ("frequency 0", {"Name": "frequency", "Value": "0"}, frequency % "0"),
            ("frequency 8", {"Name": "frequency", "Value": "8"}, frequency % "8"),
            ("no value", {"Name": "brightness"},
             "brightness needs Value: a brightness from 0 to 255"),
            ("a frame for a name", {"Name": ">LOOO<"},
             'Name must be on, off, brightness or frequency, not ">LOOO<"'),
            ("a name in capitals", {"Name": "ON"},
             'Name must be on, off, brightness or frequency, not "ON"'),
            ("no name", {}, 'Name must be on, off, brightness or frequency, not ""'),
        ]
        for name, fields, reason in rows:
            with self.subTest(name):
                self.assertEqual(named(self.server, fields), (400, reason))
        self.assertEqual(named(self.server, {"Name": "on"}),
                         (200, {"Failure": "the panel is not connected"}))
        status, _, _ = self.server.request("GET", "/kelvane/v1/request?Name=on")
        self.assertEqual(status, 400)
        self.assertEqual(self.panel.wire(), "")
        # Connected, what is refused still sends nothing.
        self.connected(self.server, self.panel)
        for name, fields, reason in rows:
            with self.subTest(connected=name):
                self.assertEqual(named(self.server, fields), (400, reason))
        self.assertEqual(self.panel.wire(), GREETING)


class SilentPanel(Fixture):

    def test_a_named_request_unanswered_says_why(self):
        panel = self.keep(PlayedPanel())
        server = self.keep(Server(panel.port))
        greeted(server, panel)
        self.assertEqual(named(server, {"Name": "off"}),
                         (200, {"Failure": "no answer within 2000 ms"}))
        self.assertWireGrows(panel, GREETING, ">DOOO<")

    def test_blind_answers_once_sent_string_once_answered(self):
        panel = self.keep(PlayedPanel())
        server = self.keep(Server(panel.port))
        greeted(server, panel)
        answer = command(server, ">DOOO<")
        self.assertEqual((answer["ErrorNumber"], answer["ErrorMessage"]),
                         (0x500, "no answer within 2000 ms"))
        self.assertWireGrows(panel, GREETING, ">DOOO<")
        answer = command(server, ">LOOO<", "commandblind")
        self.assertEqual(answer["ErrorNumber"], 0)
        self.assertNotIn("Value", answer)
        self.assertWireGrows(panel, GREETING + ">DOOO<", ">LOOO<")


def http_connection(server):
    return http.client.HTTPConnection("127.0.0.1", server.http_port, timeout=DEADLINE_S)


class Stalled:
    """A listener of the event stream that never reads, with the least buffer the system
    gives."""

    def __init__(self, server):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.socket.connect(("127.0.0.1", server.http_port))
        self.socket.sendall(b"GET /kelvane/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")

    def dropped(self):
        """Reads what the server sent, then whether it closed the connection."""
        self.socket.settimeout(DEADLINE_S)
        try:
            while self.socket.recv(65536):
                pass
            return True
        except OSError:
            return False

    def close(self):
        self.socket.close()


class EventStreams(Fixture):
    """GET /kelvane/v1/events: the state, then the traffic as it comes."""

    def test_state_first_then_live_traffic_with_origins(self):
        panel = self.keep(Simulator())
        server = self.keep(Server(panel.port))
        listener = EventListener(server)
        self.addCleanup(listener.close)
        self.assertEqual(listener.status, 200)
        self.assertEqual(listener.headers["Content-Type"], "text/event-stream; charset=utf-8")
        self.assertFalse([name for name in listener.headers if name.lower().startswith("access")])
        wait_until(lambda: listener.events, "the first event")
        self.assertEqual(listener.events[0][0], "state")
        self.assertEqual(listener.events[0][2]["Connection"], "not connected")
        device = self.connected(server, panel)
        listener.wait_for_traffic(exchanged(GREETING_FRAMES,
                                            ["*S01000", "*J01128", "*V01123", "*Q013"], OPENING))
        wait_until(lambda: listener.of_kind("state")[-1]["Report"]["ID"] == "01",
                   "the state with the panel's report")
        device.CalibratorOn(90)
        alpyca = f"client {alpaca.device.Device._client_id} at 127.0.0.1"
        listener.wait_for_traffic(exchanged([">LOOO<"], ["*L01"], alpyca)[1:] +
                                  exchanged([">B090<"], ["*B01090"], alpyca))
        wait_until(lambda: listener.of_kind("state")[-1]["CalibratorState"] ==
                   CalibratorStatus.Ready, "Ready in a state event")
        last = listener.of_kind("state")[-1]
        self.assertEqual((last["Report"]["Light"], last["Report"]["Brightness"]), (True, 90))
        # Every line once, in order, numbered as the history numbers it, with the run's name.
        run = last["Run"]
        numbers = [number for event, number, _ in listener.events if event == "traffic"]
        self.assertEqual(numbers, [f"{run}-{n}" for n in range(1, len(numbers) + 1)])

    def test_replay_from_since_or_the_last_event_id(self):
        panel = self.keep(Simulator())
        server = self.keep(Server(panel.port))
        self.connected(server, panel)
        kept = traffic(server)
        run = get_json(server, "/kelvane/v1/state")["Run"]
        rows = [("since", "?since=3", {}, 3),
                ("Last-Event-ID", "", {"Last-Event-ID": f"{run}-5"}, 6),
                ("Last-Event-ID before since", "?since=2", {"Last-Event-ID": f"{run}-6"}, 7),
                ("since older than the oldest", "?since=0", {}, 1),
                ("no replay", "", {}, None),
                # IDs this run never gave: a browser that had lines from the server before it
                # started again gets all that this run keeps.
                ("Last-Event-ID of another run", "", {"Last-Event-ID": "0badf00d-5"}, 1),
                ("Last-Event-ID without a run", "", {"Last-Event-ID": "5"}, 1),
                ("Last-Event-ID beyond the newest", "", {"Last-Event-ID": f"{run}-900"}, 1)]
        for name, query, headers, first in rows:
            with self.subTest(name):
                first = first or len(kept) + 1
                listener = EventListener(server, query, headers)
                self.addCleanup(listener.close)
                if first <= len(kept):
                    listener.wait_for_traffic(kept[first - 1:])
                command(server, ">DOOO<", origin="ctl")
                listener.wait_for_traffic(exchanged([">DOOO<"], ["*D01"],
                                                    "kelvane-ctl at 127.0.0.1"))
                self.assertEqual(listener.traffic()[:max(0, len(kept) - first + 1)],
                                 kept[first - 1:])
                self.assertEqual(listener.events[0][0], "state")
                kept = traffic(server)

    def flood(self, server, panel, listener, lines):
        """The panel speaks unasked, a thousand responses at a time, each batch waited for
        in the listener that reads."""
        for start in range(0, lines, 1000):
            count = min(1000, lines - start)
            had = len(listener.of_kind("traffic"))
            panel.answer("*S01000~" * count)
            wait_until(lambda: len(listener.of_kind("traffic")) >= had + count,
                       f"lines {start} to {start + count} in the stream")
        self.assertEqual(listener.traffic()[-1], ("received", "*S01000", "unasked"))

    def test_listener_that_never_reads_is_dropped_and_memory_stays_flat(self):
        # Both bounds: the untaken traffic (a long history), and the lines that it has not
        # had leaving the history (a short one).
        for lines_kept in ("20000", "2000"):
            with self.subTest(lines_kept=lines_kept):
                panel = self.keep(PlayedPanel())
                server = self.keep(Server(panel.port, "--traffic-lines", lines_kept,
                                          env=measurable_memory()))
                greeted(server, panel)
                reading = EventListener(server)
                self.addCleanup(reading.close)
                # The history full, and every path taken once, before memory is measured.
                self.flood(server, panel, reading, int(lines_kept))
                before = server.peak_memory_kib()
                stalled = Stalled(server)
                self.addCleanup(stalled.close)
                # Far more than the listener may leave untaken, and than the system buffers.
                self.flood(server, panel, reading, 12000)
                # Alpaca clients are served meanwhile, and the reading listener had every line.
                self.assertTrue(get_json(server, "/kelvane/v1/state")["Connected"])
                self.assertEqual(len(reading.of_kind("traffic")), int(lines_kept) + 12000)
                self.assertTrue(stalled.dropped())
                self.assertFalse(reading.ended)
                grown = server.peak_memory_kib() - before
                self.assertLess(grown, 2048, f"{grown} KiB more")

    def test_many_listeners_cost_little_and_those_gone_are_forgotten(self):
        panel = self.keep(PlayedPanel())
        server = self.keep(Server(panel.port, env=measurable_memory()))
        greeted(server, panel)
        reading = EventListener(server)
        self.addCleanup(reading.close)
        self.flood(server, panel, reading, 2000)
        before = server.peak_memory_kib()
        # More than the server takes at once from one address, coming and going while nothing
        # happens: each has had the state, and its connection waits for more when it goes.
        for _ in range(200):
            gone = EventListener(server)
            wait_until(lambda: gone.events, "the first event")
            gone.close()
        stalled = [Stalled(server) for _ in range(100)]
        for listener in stalled:
            self.addCleanup(listener.close)
        self.flood(server, panel, reading, 6000)
        self.assertTrue(all(listener.dropped() for listener in stalled))
        # Those gone left no connection behind: a new listener is served.
        late = EventListener(server)
        self.addCleanup(late.close)
        self.flood(server, panel, late, 10)
        grown = server.peak_memory_kib() - before
        self.assertLess(grown, 8192, f"{grown} KiB more")

    def test_stop_ends_every_stream(self):
        panel = self.keep(Simulator())
        server = self.keep(Server(panel.port))
        listeners = [EventListener(server) for _ in range(3)]
        for listener in listeners:
            self.addCleanup(listener.close)
            wait_until(lambda: listener.events, "the first event")
        server.process.terminate()
        self.assertEqual(server.process.wait(DEADLINE_S), 0)
        # Each ended as a reply ends, not cut off when the server went.
        for listener in listeners:
            wait_until(lambda: listener.ended, "the stream ended")
            self.assertTrue(listener.ended_whole)


if __name__ == "__main__":
    run()
