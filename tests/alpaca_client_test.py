"""kelvane-alpaca driven by real clients: the ASCOM Initiative's Python client (alpyca) and raw
HTTP, against the panel simulator or a pseudo-terminal that the test plays the panel on, with
the frames on the wire checked.

Run by ctest: alpaca_client_test.py KELVANE_ALPACA KELVANE_PANEL_SIM, with alpyca on PYTHONPATH.
"""

import contextlib
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.parse

try:
    import alpaca.device
    import alpaca.discovery
    import alpaca.management
    from alpaca.covercalibrator import CalibratorStatus, CoverStatus
    from alpaca.exceptions import (ActionNotImplementedException, DriverException,
                                   InvalidValueException, NotConnectedException,
                                   NotImplementedException)
except ImportError as failure:
    sys.exit(f"alpyca and its packages (python3-requests, python3-ifaddr, python3-dateutil) are "
             f"needed: {failure}")

import alpaca_rig as rig
from alpaca_rig import (DEADLINE_S, ENVELOPE, GREETING, Fixture, PlayedPanel, Server, Simulator,
                        run, wait_until)


class ImagingProgram(Fixture):
    """What an imaging program does through alpyca, with the frames on the wire."""

    def setUp(self):
        self.panel = self.keep(Simulator())
        self.server = self.keep(Server(self.panel.port))

    def test_found_by_discovery_on_this_machine(self):
        alpaca.discovery.port = self.server.discovery_port
        found = alpaca.discovery.search_ipv4(numquery=1, timeout=1)
        self.assertIn(f"127.0.0.1:{self.server.http_port}", found)
        [device] = alpaca.management.configureddevices(f"127.0.0.1:{self.server.http_port}")
        self.assertEqual((device["DeviceType"], device["DeviceNumber"]), ("CoverCalibrator", 0))
        self.assertEqual(alpaca.management.apiversions(self.server.address), [1])

    def test_connecting_sends_the_opening_queries(self):
        device = self.server.device()
        self.assertFalse(device.Connected)
        self.assertEqual(self.panel.wire(), "")
        device.Connected = True
        self.assertTrue(device.Connected)
        self.assertWire(self.panel, GREETING)
        self.assertEqual(device.Brightness, 128)
        self.assertEqual(device.CalibratorState, CalibratorStatus.Unknown)
        self.assertEqual(device.CoverState, CoverStatus.NotPresent)
        self.assertEqual(device.MaxBrightness, 255)
        self.assertEqual(device.InterfaceVersion, 2)
        self.assertEqual(device.SupportedActions, ["Frequency", "PanelID", "FirmwareVersion"])

    def test_on_at_several_brightnesses_then_off(self):
        device = self.connected(self.server, self.panel)
        for level in (120, 0, 64, 255):
            with self.subTest(level=level):
                before = self.panel.wire()
                device.CalibratorOn(level)
                wait_until(lambda: device.CalibratorState == CalibratorStatus.Ready,
                           f"Ready at {level}")
                self.assertEqual(device.Brightness, level)
                self.assertFalse(device.CalibratorChanging)
                self.assertWireGrows(self.panel, before, f">LOOO<>B{level:03d}<")
        before = self.panel.wire()
        device.CalibratorOff()
        wait_until(lambda: device.CalibratorState == CalibratorStatus.Off, "Off")
        self.assertWireGrows(self.panel, before, ">DOOO<")
        state = {item["Name"]: item["Value"] for item in device.DeviceState}
        self.assertEqual(state["CalibratorState"], CalibratorStatus.Off)
        self.assertEqual(state["Brightness"], 255)

    def test_out_of_range_brightness_is_refused_and_sends_nothing(self):
        device = self.connected(self.server, self.panel)
        before = self.panel.wire()
        for level in (256, -1, 1000):
            with self.subTest(level=level), self.assertRaises(InvalidValueException):
                device.CalibratorOn(level)
        self.assertEqual(device.CalibratorState, CalibratorStatus.Unknown)
        device.CalibratorOff()
        self.assertWireGrows(self.panel, before, ">DOOO<")

    def test_frequency_and_the_panel_actions(self):
        device = self.connected(self.server, self.panel)
        # Parameters is required; alpyca leaves it out when given no parameters.
        self.assertEqual(device.Action("Frequency", ""), "3")
        self.assertEqual(device.Action("PanelID", ""), "01")
        self.assertEqual(device.Action("firmwareversion", ""), "123")
        before = self.panel.wire()
        self.assertEqual(device.Action("Frequency", "5"), "5")
        self.assertWireGrows(self.panel, before, ">FOO5<")
        self.assertEqual(device.Action("Frequency", ""), "5")
        for refused in ("0", "8", "55", " 5", "five"):
            with self.subTest(parameter=refused), self.assertRaises(InvalidValueException):
                device.Action("Frequency", refused)
        with self.assertRaises(ActionNotImplementedException):
            device.Action("Dim", "")
        device.CalibratorOff()
        self.assertWireGrows(self.panel, before + ">FOO5<", ">DOOO<")

    def test_cover_is_not_implemented(self):
        device = self.connected(self.server, self.panel)
        for call in (device.OpenCover, device.CloseCover, device.HaltCover,
                     lambda: device.CommandBool(">LOOO<", True)):
            with self.assertRaises(NotImplementedException):
                call()
        device.CalibratorOff()
        self.assertWireGrows(self.panel, GREETING, ">DOOO<")

    def test_not_connected_members_say_so(self):
        device = self.server.device()
        for read in (lambda: device.Brightness, lambda: device.CalibratorState,
                     lambda: device.CalibratorOn(10), device.CalibratorOff,
                     lambda: device.Action("Frequency", "")):
            with self.assertRaises(NotConnectedException):
                read()
        # Disconnecting closes the port; the panel keeps its state and the members say so.
        device.Connected = True
        device.Connected = False
        self.assertFalse(device.Connected)
        with self.assertRaises(NotConnectedException):
            device.CalibratorOn(10)
        self.assertWire(self.panel, GREETING)

    def test_error_answers_to_reads_carry_a_value_of_their_type(self):
        # Clients that read Value before ErrorNumber need one of the member's type.
        rows = [("brightness", 0), ("calibratorstate", 0), ("calibratorchanging", False),
                ("devicestate", [])]
        for member, empty in rows:
            with self.subTest(member):
                reply = self.server.json("GET", member)
                self.assertEqual(reply["ErrorNumber"], 0x407)
                self.assertEqual(set(reply), ENVELOPE | {"Value"})
                self.assertEqual((reply["Value"], type(reply["Value"])), (empty, type(empty)))

    def test_asynchronous_connect_and_disconnect(self):
        device = self.server.device()
        device.Connect()
        wait_until(lambda: device.Connected and not device.Connecting, "connected")
        self.assertWire(self.panel, GREETING)
        device.Disconnect()
        wait_until(lambda: not device.Connected and not device.Connecting, "disconnected")


class WhileItSettles(Fixture):
    """PUT connected=true is answered once connected, or once connecting is given up; other
    calls are served meanwhile."""

    def connecting(self, settle):
        """A server on the simulator, with a client's PUT connected=true waiting on the settle:
        the server, the panel, and the thread's answer once it has come."""
        panel = self.keep(Simulator())
        server = self.keep(Server(panel.port, settle=settle))
        answered = {}

        def connect():
            answered["reply"] = server.json("PUT", "connected", "Connected=true")
            answered["connected"] = server.json("GET", "connected")["Value"]

        putting = threading.Thread(target=connect)
        putting.start()
        self.addCleanup(putting.join, DEADLINE_S)
        wait_until(lambda: server.json("GET", "connecting")["Value"], "Connecting true")
        self.assertFalse(server.json("GET", "connected")["Value"])
        self.assertNotIn("reply", answered)

        def answer():
            putting.join(DEADLINE_S)
            return answered

        return server, panel, answer

    def test_other_calls_are_served_while_connecting_waits(self):
        _, panel, answer = self.connecting(settle="2")
        self.assertEqual(answer()["reply"]["ErrorNumber"], 0)
        self.assertTrue(answer()["connected"])
        self.assertWire(panel, GREETING)

    def test_disconnecting_while_it_settles_answers_the_wait(self):
        server, panel, answer = self.connecting(settle="30")
        self.assertEqual(server.json("PUT", "connected", "Connected=false")["ErrorNumber"], 0)
        reply = answer()["reply"]
        self.assertEqual((reply["ErrorNumber"], reply["ErrorMessage"]),
                         (0x500, "disconnected before the panel was connected"))
        self.assertFalse(answer()["connected"])
        self.assertEqual(panel.wire(), "")


class PanelTrouble(Fixture):
    """A panel that falls silent, and one that goes away."""

    def test_silent_panel_ends_in_error(self):
        panel = self.keep(PlayedPanel())
        server = self.keep(Server(panel.port))
        device = self.connected(server, panel)
        self.assertWire(panel, GREETING)
        self.assertEqual(device.Brightness, 128)
        # CalibratorOn returns before the panel's answer is due (a client switching again
        # meanwhile is shown below); the silent panel then ends it in Error.
        device.CalibratorOn(50)
        self.assertIn(device.CalibratorState, (CalibratorStatus.NotReady, CalibratorStatus.Error))
        wait_until(lambda: device.CalibratorState == CalibratorStatus.Error, "Error")
        # The state says why, for whoever reads the answer, and the server's log says it too.
        reply = server.json("GET", "calibratorstate")
        self.assertEqual((reply["ErrorNumber"], reply["Value"], reply["ErrorMessage"]),
                         (0, CalibratorStatus.Error, "no answer within 2000 ms"))
        alpyca = f"client {alpaca.device.Device._client_id} at 127.0.0.1"
        wait_until(lambda: f"the light did not switch for {alpyca}: no answer within 2000 ms"
                   in server.log.text(), "the failure in the log")
        # The brightness frame waited for the light's answer, and never goes once that failed:
        # the next command is the next frame on the wire.
        device.CalibratorOff()
        self.assertWireGrows(panel, GREETING, ">LOOO<>DOOO<")
        # Answered, it ends Off, and the reason goes with the Error.
        panel.answer("*D01~")
        wait_until(lambda: device.CalibratorState == CalibratorStatus.Off, "Off")
        self.assertEqual(server.json("GET", "calibratorstate")["ErrorMessage"], "")

    def test_newer_switch_replaces_frames_not_yet_sent(self):
        panel = self.keep(PlayedPanel())
        server = self.keep(Server(panel.port))
        device = self.connected(server, panel)
        device.CalibratorOn(10)
        self.assertWireGrows(panel, GREETING, ">LOOO<")
        # Two more switches while the panel has not answered: only the newest goes out.
        device.CalibratorOn(20)
        device.CalibratorOn(30)
        panel.answer("*L01~")
        self.assertWireGrows(panel, GREETING + ">LOOO<", ">LOOO<")
        panel.answer("*L01~")
        self.assertWireGrows(panel, GREETING + ">LOOO<>LOOO<", ">B030<")
        panel.answer("*B01030~")
        wait_until(lambda: device.CalibratorState == CalibratorStatus.Ready, "Ready")
        self.assertEqual(device.Brightness, 30)

    def test_device_that_goes_away(self):
        panel = self.keep(PlayedPanel())
        # Served by a link that goes with the device, as an adapter's /dev/serial/by-id name
        # does: the pseudo-terminal's own number is soon another test's, and the later connect
        # must not reach that one.
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        link = os.path.join(folder.name, "panel")
        os.symlink(panel.port, link)
        server = self.keep(Server(link))
        device = self.connected(server, panel)
        panel.unplug()
        os.remove(link)
        wait_until(lambda: not device.Connected, "Connected false once the device went away")
        with self.assertRaises(NotConnectedException):
            device.CalibratorOn(10)
        # A later connect tries the device again; it is gone, and the server says so.
        with self.assertRaises(DriverException):
            device.Connected = True
        self.assertFalse(device.Connected)
        self.assertTrue(server.still_running())

    def test_simulator_unplugged_mid_session(self):
        # Unplugged once it has answered the four opening queries and >LOOO<.
        panel = self.keep(Simulator("--unplug-after", "5"))
        server = self.keep(Server(panel.port))
        device = self.connected(server, panel)
        device.CalibratorOn(30)
        wait_until(lambda: not device.Connected, "Connected false once unplugged")
        with self.assertRaises(NotConnectedException):
            device.CalibratorState
        self.assertTrue(server.still_running())


def raw_status(server, data):
    """The status line of the answer to bytes sent as they are."""
    with socket.create_connection(("127.0.0.1", server.http_port), 10) as raw_socket:
        # The server may answer, and close, before it has read all of a body too large.
        with contextlib.suppress(OSError):
            raw_socket.sendall(data)
        reply = b""
        with contextlib.suppress(OSError):
            while b"\r\n" not in reply and (chunk := raw_socket.recv(65536)):
                reply += chunk
        return reply.split(b"\r\n")[0]


def table_request(server, method, path, body=None, form=True):
    headers = {"Content-Type": "application/x-www-form-urlencoded"} if body and form else {}
    return server.request(method, path, body, headers)


class ProtocolRules(Fixture):
    """The protocol's rules, request by request, on a connected panel."""

    API = "/api/v1/covercalibrator/0/"

    def setUp(self):
        self.panel = self.keep(Simulator())
        self.server = self.keep(Server(self.panel.port))
        self.device = self.connected(self.server, self.panel)
        self.greeting = self.panel.wire()

    def test_refused_requests_get_400_with_a_reason(self):
        rows = [
            ("unknown device type", "GET", "/api/v1/camera/0/connected", None),
            ("device type cased", "GET", "/api/v1/CoverCalibrator/0/connected", None),
            ("device number 1", "GET", "/api/v1/covercalibrator/1/connected", None),
            ("device number not a number", "GET", "/api/v1/covercalibrator/x/connected", None),
            ("device number 00", "GET", "/api/v1/covercalibrator/00/connected", None),
            ("API version 2", "GET", "/api/v2/covercalibrator/0/connected", None),
            ("unknown member", "GET", self.API + "temperature", None),
            ("member cased", "GET", self.API + "Connected", None),
            ("trailing part", "GET", self.API + "connected/x", None),
            ("method read with PUT", "PUT", self.API + "brightness", "Brightness=5"),
            ("property written with GET", "GET", self.API + "calibratoron?Brightness=5", None),
            ("POST", "POST", self.API + "calibratoron", "Brightness=5"),
            ("POST to a member read and written", "POST", self.API + "connected",
             "Connected=false"),
            ("field missing", "PUT", self.API + "calibratoron", "ClientID=1"),
            ("field name cased", "PUT", self.API + "calibratoron", "brightness=5"),
            ("field in the query, not the form", "PUT", self.API + "calibratoron?Brightness=5",
             "ClientID=1"),
            ("brightness not a number", "PUT", self.API + "calibratoron", "Brightness=bright"),
            ("brightness with a fraction", "PUT", self.API + "calibratoron", "Brightness=1.5"),
            ("brightness beyond 32 bits", "PUT", self.API + "calibratoron",
             "Brightness=99999999999"),
            ("brightness empty", "PUT", self.API + "calibratoron", "Brightness="),
            ("connected not a boolean", "PUT", self.API + "connected", "Connected=yes"),
            ("connected cased", "PUT", self.API + "connected", "connected=false"),
            ("action missing", "PUT", self.API + "action", "Parameters=5"),
            ("parameters missing", "PUT", self.API + "action", "Action=Frequency"),
            ("raw command without Raw", "PUT", self.API + "commandblind", "Command=%3ELOOO%3C"),
            ("unknown management path", "GET", "/management/v2/description", None),
            ("unknown path", "GET", "/index.html", None),
        ]
        for name, method, path, body in rows:
            with self.subTest(name):
                status, kind, content = table_request(self.server, method, path, body)
                self.assertEqual(status, 400, content)
                self.assertTrue(kind.startswith("text/plain"), kind)
                self.assertTrue(content.strip(), "a reason")
        # Still connected: no refused request reached the device.
        self.assertTrue(self.device.Connected)
        self.server.json("PUT", "calibratoroff", "")
        self.assertWireGrows(self.panel, self.greeting, ">DOOO<")

    def test_client_transaction_id(self):
        rows = [
            ("echoed", "GET", "connected", None, "?ClientTransactionID=12", 12),
            ("query name in any case", "GET", "connected", None, "?clienttransactionid=13", 13),
            ("query name upper case", "GET", "connected", None, "?CLIENTTRANSACTIONID=14", 14),
            ("absent", "GET", "connected", None, "", 0),
            ("not a number", "GET", "connected", None, "?ClientTransactionID=abc", 0),
            ("negative", "GET", "connected", None, "?ClientTransactionID=-5", 0),
            ("beyond 32 bits", "GET", "connected", None, "?ClientTransactionID=4294967296", 0),
            ("largest", "GET", "connected", None, "?ClientTransactionID=4294967295", 4294967295),
            ("form", "PUT", "calibratoroff", "ClientTransactionID=15", "", 15),
            ("form name cased", "PUT", "calibratoroff", "clienttransactionid=16", "", 0),
        ]
        for name, method, member, body, query, expected in rows:
            with self.subTest(name):
                self.assertEqual(
                    self.server.json(method, member, body, query)["ClientTransactionID"],
                    expected)

    def test_envelope_casing_and_rising_server_transaction_ids(self):
        seen = []
        for method, member, body, has_value in [("GET", "connected", None, True),
                                                ("GET", "brightness", None, True),
                                                ("PUT", "calibratoroff", "", False),
                                                ("GET", "maxbrightness", None, True),
                                                ("PUT", "opencover", "", False)]:
            status, kind, content = table_request(
                self.server, method, self.API + member + "?ClientTransactionID=3", body)
            self.assertEqual((status, kind), (200, "application/json"))
            reply = json.loads(content)
            self.assertEqual(set(reply), ENVELOPE | ({"Value"} if has_value else set()), member)
            seen.append(reply["ServerTransactionID"])
        self.assertGreaterEqual(seen[0], 1)
        self.assertEqual(seen, sorted(set(seen)))
        self.assertEqual(json.loads(table_request(
            self.server, "PUT", self.API + "opencover", "")[2])["ErrorNumber"], 0x400)

    def test_host_must_name_this_machine(self):
        # A web page can make a browser send requests here under a name of its own that it
        # points at 127.0.0.1 (DNS rebinding); such a request names no host of this machine.
        port = self.server.http_port
        rows = [
            ("the address", f"127.0.0.1:{port}", True),
            ("the address without the port", "127.0.0.1", True),
            ("another loopback address", f"127.0.0.2:{port}", True),
            ("IPv6 loopback", f"[::1]:{port}", True),
            ("localhost", f"localhost:{port}", True),
            ("localhost in capitals, fully qualified", "LOCALHOST.", True),
            ("the host name", f"{socket.gethostname()}:{port}", True),
            ("a name that rebinds", f"rebind.example:{port}", False),
            ("a name that starts as an address", f"127.0.0.1.rebind.example:{port}", False),
            ("a name that starts as localhost", "localhost.rebind.example", False),
            ("an address elsewhere", f"192.0.2.7:{port}", False),
            ("a user part", f"user@localhost:{port}", False),
            ("a port that is no number", "localhost:http", False),
            ("empty", "", False),
        ]
        requests = [("GET", "/setup", None), ("GET", "/management/apiversions", None),
                    ("GET", self.API + "connected", None),
                    ("PUT", self.API + "calibratoron", "Brightness=9")]
        for name, host, allowed in rows:
            for method, path, body in requests[:3] if allowed else requests:
                with self.subTest(name, path=path):
                    status, kind, content = self.server.request(
                        method, path, body,
                        {"Host": host, "Content-Type": "application/x-www-form-urlencoded"})
                    if allowed:
                        self.assertEqual(status, 200, content)
                    else:
                        self.assertEqual(status, 403, content)
                        self.assertTrue(kind.startswith("text/plain"), kind)
        # HTTP/1.0 may leave the host out; HTTP/1.1 must name it.
        self.assertIn(b" 200 ", raw_status(self.server, b"GET /setup HTTP/1.0\r\n\r\n"))
        self.assertIn(b" 400 ", raw_status(self.server, b"GET /setup HTTP/1.1\r\n\r\n"))
        # Nothing refused reached the panel.
        self.server.json("PUT", "calibratoroff", "")
        self.assertWireGrows(self.panel, self.greeting, ">DOOO<")

    def test_text_in_answers_is_written_as_json(self):
        # The refusal names the action as given: quotes, a backslash, a control character and
        # a letter beyond ASCII come back as they were sent.
        name = 'Dim "x" \\ \t \u00e9'
        status, kind, content = table_request(
            self.server, "PUT", self.API + "action",
            urllib.parse.urlencode({"Action": name, "Parameters": ""}))
        self.assertEqual((status, kind), (200, "application/json"))
        reply = json.loads(content)
        self.assertEqual(reply["ErrorNumber"], 0x40C)
        self.assertIn(f'"{name}"', reply["ErrorMessage"])

    def test_management_api(self):
        for path, check in [
            ("/management/apiversions", lambda value: value == [1]),
            ("/management/v1/description",
             lambda value: {"ServerName", "Manufacturer", "ManufacturerVersion",
                            "Location"} <= set(value)),
            ("/management/v1/configureddevices",
             lambda value: value[0]["DeviceType"] == "CoverCalibrator"),
        ]:
            with self.subTest(path):
                status, kind, content = self.server.request("GET", path + "?ClientTransactionID=8")
                self.assertEqual((status, kind), (200, "application/json"))
                reply = json.loads(content)
                self.assertEqual(reply["ClientTransactionID"], 8)
                self.assertTrue(check(reply["Value"]), reply)

    def test_malformed_and_oversized_requests_leave_it_answering(self):
        def raw(data):
            return raw_status(self.server, data)

        form = "Content-Type: application/x-www-form-urlencoded\r\n"
        rows = [
            ("garbage", b"\xff garbage \r\n\r\n", b" 400 "),
            ("control characters", b"\x01\x02\x03 / HTTP/1.1\r\n\r\n", b" 400 "),
            ("header without a colon",
             b"GET /setup HTTP/1.1\r\nHost: localhost\r\nno colon\r\n\r\n", b" 400 "),
            ("no version", b"GET /api/v1/covercalibrator/0/connected\r\n\r\n", b" 400 "),
            # Read as no body at all: the form field is missing.
            ("bad content length",
             f"PUT {self.API}calibratoron HTTP/1.1\r\nHost: localhost\r\n{form}Content-Length: abc\r\n\r\n"
             "Brightness=9".encode(), b" 400 "),
            ("unknown HTTP version", b"GET /setup HTTP/9.9\r\n\r\n", b" 505 "),
            ("oversized body",
             f"PUT {self.API}calibratoron HTTP/1.1\r\nHost: localhost\r\n{form}"
             f"Content-Length: {200 * 1024}\r\n\r\nBrightness=9&".encode() + b"x" * 200 * 1024,
             b" 413 "),
            ("oversized path", f"GET /{'a' * 40000} HTTP/1.1\r\nHost: localhost\r\n\r\n".encode(),
             b" 414 "),
            ("oversized header",
             f"GET /setup HTTP/1.1\r\nHost: localhost\r\nX: {'a' * 40000}\r\n\r\n".encode(),
             b" 431 "),
        ]
        for name, request, status in rows:
            with self.subTest(name):
                self.assertIn(status, raw(request))
                self.assertTrue(self.server.still_running())
        # An idle connection holds up nobody else.
        with socket.create_connection(("127.0.0.1", self.server.http_port), 10):
            self.assertTrue(self.device.Connected)
        self.server.json("PUT", "calibratoroff", "")
        self.assertWireGrows(self.panel, self.greeting, ">DOOO<")


class Program(Fixture):
    """The command line, and what stays the same across restarts."""

    def run_program(self, *arguments):
        return subprocess.run([rig.SERVER, *arguments], capture_output=True, text=True,
                              timeout=DEADLINE_S, env=rig.CHILD_ENV)

    def test_usage_errors_are_refused_before_anything_is_opened(self):
        rows = [
            ((), "Give it with --port"),
            (("--port", "/dev/null", "--http-port", "0"), "--http-port takes a port number"),
            (("--port", "/dev/null", "--http-port", "65536"), "--http-port takes a port number"),
            (("--port", "/dev/null", "--discovery-port", "x"), "--discovery-port takes"),
            (("--port", "/dev/null", "--listen", "localhost"), "--listen takes an IPv4 or IPv6"),
            # inet_aton's short forms would listen somewhere else than written.
            (("--port", "/dev/null", "--listen", "0"), '"0" would be read as 0.0.0.0'),
            (("--port", "/dev/null", "--listen", "127.1"), '"127.1" would be read as 127.0.0.1'),
            (("--port", "/dev/null", "--listen", "0x7f.1"), '"0x7f.1" would be read as 127.0.0.1'),
            (("--port", "/dev/null", "--listen", "1.2.3"), '"1.2.3" would be read as 1.2.0.3'),
            (("--port", "/dev/null", "--listen", "127.000.000.001"), "would be read as"),
            (("--port", "/dev/null", "--listen", "0:0:0:0:0:0:0:1"), "would be read as ::1"),
            (("--port", "/dev/null", "--listen", "::1%lo"), "--listen takes an IPv4 or IPv6"),
            (("--port", "/dev/null", "--settle", "61"), "--settle takes whole seconds"),
            (("--port", "/dev/null", "--traffic-lines", "9"), "--traffic-lines takes a whole"),
            (("--port", "/dev/null", "--traffic-lines", "20001"), "from 10 to 20000"),
            (("--port", "/dev/null", "--traffic-lines", "many"), "--traffic-lines takes"),
            (("--port", "/dev/null", "extra"), "unexpected argument \"extra\""),
            (("--port",), "Missing value after '--port'"),
            (("--port", "/dev/null", "--fast"), "Unknown option 'fast'"),
        ]
        for arguments, message in rows:
            with self.subTest(arguments=arguments):
                run = self.run_program(*arguments)
                self.assertEqual(run.returncode, 2)
                self.assertIn(message, run.stderr)
                self.assertNotIn("serving", run.stderr)

    def test_help_and_version(self):
        run = self.run_program("--help")
        self.assertEqual(run.returncode, 0)
        for option in ("--port", "--listen", "--http-port", "--discovery-port", "--settle",
                       "--traffic-lines"):
            self.assertIn(option, run.stdout)
        run = self.run_program("--version")
        self.assertEqual(run.returncode, 0)
        self.assertRegex(run.stdout, r"^kelvane-alpaca \d+\.\d+\n$")

    def test_says_when_its_device_is_not_there(self):
        absent = self.keep(Server("/dev/kelvane-test-absent"))
        wait_until(lambda: "/dev/kelvane-test-absent is not there now; serving all the same"
                   in absent.log.text(), "the note about the device")
        self.assertTrue(absent.still_running())
        panel = self.keep(Simulator())
        present = self.keep(Server(panel.port))
        wait_until(lambda: "serving " + panel.port in present.log.text(), "the serving line")
        self.assertNotIn("is not there now", present.log.text())

    def test_http_port_in_use(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            run = self.run_program("--port", "/dev/null", "--http-port",
                                   str(taken.getsockname()[1]))
        self.assertEqual(run.returncode, 1)
        self.assertIn("cannot listen on 127.0.0.1", run.stderr)

    def test_unique_id_stays_for_the_same_panel(self):
        def unique_id(device):
            server = Server(device)
            try:
                [configured] = alpaca.management.configureddevices(server.address)
                return configured["UniqueID"]
            finally:
                server.stop()

        first = unique_id("/dev/kelvane-test-a")
        self.assertEqual(unique_id("/dev/kelvane-test-a"), first)
        self.assertNotEqual(unique_id("/dev/kelvane-test-b"), first)

    def test_ipv6_discovery_when_listening_on_ipv6(self):
        if not socket.has_ipv6:
            self.skipTest("no IPv6 here")
        try:
            with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as probe:
                probe.bind(("::1", 0))
        except OSError:
            self.skipTest("no IPv6 loopback here")
        for listen, answered in (("::1", True), ("127.0.0.1", False)):
            with self.subTest(listen=listen):
                server = self.keep(Server("/dev/kelvane-test-a", listen=listen))
                with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as asking:
                    asking.settimeout(2 if answered else 0.5)
                    asking.sendto(b"alpacadiscovery1", ("::1", server.discovery_port))
                    try:
                        reply = json.loads(asking.recv(1024))
                    except socket.timeout:
                        reply = None
                self.assertEqual(reply, {"AlpacaPort": server.http_port} if answered else None)


if __name__ == "__main__":
    run()
