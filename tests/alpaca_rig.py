"""What the tests of kelvane-alpaca share: the programs under test, the panels they talk to (the
simulator, or a pseudo-terminal the test plays the panel on), and a fixture that stops them.

A test file calls run() with the command line ctest gives it: KELVANE_ALPACA KELVANE_PANEL_SIM
[unittest arguments], with alpyca on PYTHONPATH.
"""

import contextlib
import json
import http.client
import os
import pty
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

try:
    from alpaca.covercalibrator import CoverCalibrator
except ImportError as failure:
    sys.exit(f"alpyca and its packages (python3-requests, python3-ifaddr, python3-dateutil) are "
             f"needed: {failure}")

SERVER = ""
SIMULATOR = ""
CHILD_ENV = {}
# Generous: "it happened at all", never a measure of speed.
DEADLINE_S = 15.0
# The four queries that connecting sends.
GREETING = ">SOOO<>JOOO<>VOOO<>QOOO<"
ENVELOPE = {"ClientTransactionID", "ServerTransactionID", "ErrorNumber", "ErrorMessage"}


def measurable_memory():
    """The environment in which a server's memory is what the program itself holds: under
    AddressSanitizer, without the quarantine in which it keeps freed memory to catch its use
    (256 MB, which would hide any growth), and with the rest of its checks."""
    options = os.environ.get("ASAN_OPTIONS")
    if options is None:
        return {}
    return {"ASAN_OPTIONS": options + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(condition, what, deadline_s=DEADLINE_S):
    deadline = time.monotonic() + deadline_s
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {deadline_s} s: {what}")
        time.sleep(0.02)


class Output:
    """The lines a child writes on a pipe, collected as they come."""

    def __init__(self, pipe):
        self.lines = []
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self._thread.start()

    def _read(self, pipe):
        for line in pipe:
            with self._lock:
                self.lines.append(line.rstrip("\n"))

    def text(self):
        with self._lock:
            return "\n".join(self.lines)


class Simulator:
    """kelvane-panel-sim on its pseudo-terminal; with --verbose it logs every byte received."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen([SIMULATOR, "--verbose", *arguments],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, env=CHILD_ENV)
        self.port = self.process.stdout.readline().strip()
        if not self.port:
            raise AssertionError("the simulator printed no port")
        self.log = Output(self.process.stderr)

    def wire(self):
        """Every byte the panel received, in order."""
        return "".join(line[len("received "):] for line in self.log.text().splitlines()
                       if line.startswith("received "))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.process.stdout.close()


class PlayedPanel:
    """A pseudo-terminal on which the test plays a panel that never answers, or goes away."""

    def __init__(self):
        self.master, slave = pty.openpty()
        self.port = os.ttyname(slave)
        os.close(slave)
        self.received = b""

    def wire(self):
        while self.master is not None and select.select([self.master], [], [], 0)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                break
            if not chunk:
                break
            self.received += chunk
        return self.received.decode("latin-1")

    def answer(self, text):
        os.write(self.master, text.encode("latin-1"))

    def unplug(self):
        self.wire()
        os.close(self.master)
        self.master = None

    def stop(self):
        if self.master is not None:
            self.unplug()


class Server:
    """kelvane-alpaca on free ports, waited for until it answers."""

    def __init__(self, device, *arguments, settle="0", listen="127.0.0.1", http_port=None,
                 env=None):
        # A port of its own, or the one a server stopped before had (its clients come back).
        self.http_port = http_port or free_port()
        self.discovery_port = free_port(socket.SOCK_DGRAM)
        self.host = f"[{listen}]" if ":" in listen else listen
        self.address = f"{self.host}:{self.http_port}"
        self.process = subprocess.Popen(
            # No line port unless a test asks for one: parallel servers would share its default.
            [SERVER, "--port", device, "--settle", settle, "--listen", listen,
             "--http-port", str(self.http_port), "--discovery-port", str(self.discovery_port),
             "--line-port", "0", *arguments],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=dict(CHILD_ENV, **(env or {})))
        self.log = Output(self.process.stderr)
        wait_until(self._answers, "the server answers HTTP")

    def _answers(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the server ended: {self.log.text()}")
        with contextlib.suppress(OSError):
            return self.request("GET", "/management/apiversions")[0] == 200
        return False

    def request(self, method, path, body=None, headers=None, timeout=10):
        """One request on a connection of its own: status, content type and body."""
        connection = http.client.HTTPConnection(self.host.strip("[]"), self.http_port,
                                                timeout=timeout)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.getheader("Content-Type"), response.read()
        finally:
            connection.close()

    def json(self, method, member, body=None, query=""):
        form = {"Content-Type": "application/x-www-form-urlencoded"} if body is not None else {}
        status, kind, content = self.request(
            method, f"/api/v1/covercalibrator/0/{member}{query}", body, form)
        if status != 200:
            raise AssertionError(f"{method} {member}: HTTP {status} {content!r}")
        return json.loads(content)

    def device(self):
        return CoverCalibrator(self.address, 0)

    def still_running(self):
        return self.process.poll() is None and self.request("GET", "/setup")[0] == 200

    def peak_memory_kib(self):
        """The most resident memory the server has had so far (VmHWM)."""
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise AssertionError("no VmHWM")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.process.stdout.close()


class EventListener:
    """A listener of the server's event stream (/kelvane/v1/events) on a connection of its own,
    its events parsed as they come: (event, id as text, data as JSON)."""

    def __init__(self, server, query="", headers=None):
        self.connection = http.client.HTTPConnection("127.0.0.1", server.http_port,
                                                     timeout=DEADLINE_S)
        self.connection.request("GET", f"/kelvane/v1/events{query}", headers=headers or {})
        self.response = self.connection.getresponse()
        self.status = self.response.status
        self.headers = dict(self.response.getheaders())
        self.events = []
        self.ended = False
        # Whether the stream ended as a reply ends, rather than cut off.
        self.ended_whole = False
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        event, number, data = "message", None, []
        # Closing the connection from the test's side ends the reading in any of these.
        with contextlib.suppress(OSError, ValueError, AttributeError,
                                 http.client.HTTPException):
            while True:
                line = self.response.readline()
                if not line:
                    self.ended_whole = True
                    break
                line = line.decode().rstrip("\n")
                if line == "":
                    if data:
                        with self._lock:
                            self.events.append((event, number, json.loads("\n".join(data))))
                    event, number, data = "message", None, []
                elif line.startswith("event: "):
                    event = line[len("event: "):]
                elif line.startswith("id: "):
                    number = line[len("id: "):]
                elif line.startswith("data: "):
                    data.append(line[len("data: "):])
        self.ended = True

    def of_kind(self, kind):
        with self._lock:
            return [data for event, _, data in self.events if event == kind]

    def traffic(self):
        """The traffic lines so far, as (direction, text, origin)."""
        return [(line["Direction"], line["Text"], line["Origin"])
                for line in self.of_kind("traffic")]

    def wait_for_traffic(self, lines, what=None):
        """Waits until the traffic ends with these lines, and returns all of it."""
        return wait_until(lambda: self.traffic()[-len(lines):] == lines and self.traffic(),
                          what or f"{lines} in the stream")

    def close(self):
        # Closed once by the test, and again after it whatever happened.
        with contextlib.suppress(OSError, AttributeError):
            self.connection.sock.shutdown(socket.SHUT_RDWR)
        self.connection.close()
        self._thread.join(DEADLINE_S)


# What a played panel answers to the opening queries: light off, brightness 128, firmware 123,
# frequency 3.
GREETING_ANSWERS = "*S01000~*J01128~*V01123~*Q013~"


def answer_greeting(panel, start=0):
    """Plays the panel's answers to the opening queries once they are on the wire after the
    first `start` characters received."""
    wait_until(lambda: panel.wire()[start:] == GREETING, "the opening queries on the wire")
    panel.answer(GREETING_ANSWERS)


def greeted(server, panel):
    """Connects a played panel that answers the opening queries."""
    server.request("PUT", "/api/v1/covercalibrator/0/connect", "",
                   {"Content-Type": "application/x-www-form-urlencoded"})
    answer_greeting(panel)
    wait_until(lambda: server.json("GET", "connected")["Value"], "connected")


class Fixture(unittest.TestCase):
    """A test with children that are stopped after it, whatever happens."""

    def keep(self, child):
        self.addCleanup(child.stop)
        return child

    def connected(self, server, panel):
        """An alpyca client connected; a played panel answers the opening queries meanwhile."""
        device = server.device()
        before = panel.wire()
        answering = None
        if isinstance(panel, PlayedPanel):
            answering = threading.Thread(target=answer_greeting, args=(panel, len(before)),
                                         daemon=True)
            answering.start()
        device.Connected = True
        if answering:
            answering.join(DEADLINE_S)
        self.assertTrue(device.Connected)
        self.assertWireGrows(panel, before, GREETING)
        return device

    def assertWire(self, panel, frames):
        """The wire holds exactly `frames`, once as much has arrived (the simulator's log of
        what it received may come a moment after the answer that completed a call)."""
        wait_until(lambda: len(panel.wire()) >= len(frames), f"{frames} on the wire")
        self.assertEqual(panel.wire(), frames)

    def assertWireGrows(self, panel, before, frames):
        """The next frames on the wire after `before` are exactly `frames`."""
        self.assertWire(panel, before + frames)


def run():
    """Reads the programs from the command line and runs the calling file's tests."""
    global SERVER, SIMULATOR, CHILD_ENV
    if len(sys.argv) < 3:
        sys.exit(f"usage: {os.path.basename(sys.argv[0])} KELVANE_ALPACA KELVANE_PANEL_SIM "
                 f"[unittest args]")
    SERVER, SIMULATOR = sys.argv[1], sys.argv[2]
    runtime = tempfile.TemporaryDirectory()
    # Simulators announce their ports in the runtime folder: a private one for this run.
    CHILD_ENV = dict(os.environ, XDG_RUNTIME_DIR=runtime.name)
    # alpyca keeps its HTTP sessions open; that is no fault of the server.
    unittest.main(module="__main__", argv=[sys.argv[0], *sys.argv[3:]], warnings="ignore")
