"""kelvane-alpaca under clients that behave as imaging programs, browsers and scripts do: many
connections at once, idle and slow ones, keep-alive sessions, bodies of every encoding, commands
back to back, a panel that stops reading, and a stop by signal while a request waits.

Run by ctest: alpaca_connections_test.py KELVANE_ALPACA KELVANE_PANEL_SIM, with alpyca on
PYTHONPATH.
"""

import contextlib
import fcntl
import http.client
import itertools
import json
import os
import pty
import select
import signal
import socket
import threading
import tty

from alpaca_rig import (DEADLINE_S, GREETING, Fixture, PlayedPanel, Server, Simulator,
                        answer_greeting, run,
                        wait_until)

API = "/api/v1/covercalibrator/0/"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}
# The server's limits, as its manual states them.
BODY_LIMIT = 64 * 1024
CONNECTIONS_PER_ADDRESS = 128
# Longer than the server allows a request to take, with room for a busy machine.
SLOW_SENDER_DEADLINE_S = 40.0


def keep_alive(server):
    """A connection that is kept open between requests."""
    return http.client.HTTPConnection("127.0.0.1", server.http_port, timeout=DEADLINE_S)


def ask(connection, method, member, body=None, query=""):
    """One request on a kept connection: the status and the decoded answer."""
    connection.request(method, API + member + query, body=body,
                       headers=FORM if body is not None else {})
    response = connection.getresponse()
    content = response.read()
    return response.status, (json.loads(content) if response.status == 200 else content)


def ask_ok(test, connection, method, member, body=None, query=""):
    status, answer = ask(connection, method, member, body, query)
    test.assertEqual(status, 200, answer)
    return answer


class Trickler:
    """A client that sends the head of a request a byte a second and never ends it."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), DEADLINE_S)
        self.closed = threading.Event()
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._trickle, daemon=True)
        self._thread.start()

    def _trickle(self):
        head = b"GET /setup HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "
        try:
            for byte in itertools.chain(head, itertools.repeat(ord("a"))):
                if self._stopping.is_set():
                    return
                self.socket.send(bytes([byte]))
                # A second between bytes, unless the server ends the connection meanwhile.
                if select.select([self.socket], [], [], 1.0)[0] and not self._drain():
                    break
        except OSError:
            pass
        self.closed.set()

    def _drain(self):
        """Reads what the server sent; false once it has closed the connection."""
        while True:
            try:
                chunk = self.socket.recv(4096, socket.MSG_DONTWAIT)
            except BlockingIOError:
                return True
            if not chunk:
                return False

    def stop(self):
        self._stopping.set()
        self._thread.join(DEADLINE_S)
        self.socket.close()


def chunked(total, piece=64 * 1024):
    """A body of `total` bytes as an iterator, which http.client sends chunked."""
    block = b"x" * piece
    for _ in range(total // piece):
        yield block


class ManyConnections(Fixture):
    """Idle, slow and busy connections side by side."""

    def setUp(self):
        self.panel = self.keep(Simulator())
        self.server = self.keep(Server(self.panel.port))

    def test_idle_and_slow_connections_hold_back_no_one(self):
        # What a few browsers and polling programs leave open, and clients on a bad line.
        idle = [self.keep_connection() for _ in range(64)]
        for connection in idle:
            ask_ok(self, connection, "GET", "connected")
        tricklers = [self.keep(Trickler(self.server.http_port)) for _ in range(16)]
        # A new client is answered, and so is a command.
        fresh = self.keep_connection()
        self.assertFalse(ask_ok(self, fresh, "GET", "connected")["Value"])
        self.assertEqual(ask_ok(self, fresh, "PUT", "connected", "Connected=true")["ErrorNumber"],
                         0)
        self.assertWire(self.panel, GREETING)
        # The idle connections still serve their clients.
        self.assertTrue(ask_ok(self, idle[0], "GET", "connected")["Value"])
        self.assertFalse(any(trickler.closed.is_set() for trickler in tricklers))

    def test_slow_sender_is_dropped(self):
        trickler = self.keep(Trickler(self.server.http_port))
        self.assertTrue(trickler.closed.wait(SLOW_SENDER_DEADLINE_S),
                        "the server still waits for a request a byte a second")
        self.assertTrue(self.server.still_running())

    def test_connections_beyond_the_limit_are_closed_and_the_rest_served(self):
        held = [socket.create_connection(("127.0.0.1", self.server.http_port), DEADLINE_S)
                for _ in range(CONNECTIONS_PER_ADDRESS)]
        for held_socket in held:
            self.addCleanup(held_socket.close)
        # Each is accepted: it is answered.
        for held_socket in held[:1] + held[-1:]:
            held_socket.sendall(b"GET /management/apiversions HTTP/1.1\r\nHost: localhost\r\n\r\n")
            self.assertTrue(held_socket.recv(4096).startswith(b"HTTP/1.1 200 "))
        with socket.create_connection(("127.0.0.1", self.server.http_port), DEADLINE_S) as extra:
            with contextlib.suppress(OSError):
                extra.sendall(b"GET /management/apiversions HTTP/1.1\r\nHost: localhost\r\n\r\n")
            reply = b""
            with contextlib.suppress(ConnectionResetError):
                reply = extra.recv(4096)
            self.assertEqual(reply, b"", "closed unanswered")
        for held_socket in held:
            held_socket.close()

        def answered():
            # Refused until the server has seen the connections close.
            with contextlib.suppress(ConnectionError):
                return self.server.request("GET", "/setup")[0] == 200
            return False

        wait_until(answered, "answered once the connections are closed")

    def test_clients_at_once_each_get_their_own_answer(self):
        ask_ok(self, self.keep_connection(), "PUT", "connected", "Connected=true")
        answers = {}
        failures = []

        def client(number):
            try:
                connection = keep_alive(self.server)
                for turn in range(25):
                    transaction = number * 1000 + turn
                    query = f"?ClientTransactionID={transaction}"
                    body = f"Brightness={turn}&ClientTransactionID={transaction}"
                    method, member, form = [("GET", "calibratorstate", None),
                                            ("PUT", "calibratoron", body),
                                            ("GET", "devicestate", None),
                                            ("GET", "brightness", None)][turn % 4]
                    status, answer = ask(connection, method, member, form,
                                         query if form is None else "")
                    answers[transaction] = (status, answer)
                connection.close()
            except Exception as failure:  # reported below, with the thread's client
                failures.append(f"client {number}: {failure!r}")

        threads = [threading.Thread(target=client, args=(number,)) for number in range(1, 13)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(DEADLINE_S * 4)
        self.assertEqual(failures, [])
        self.assertEqual(len(answers), 12 * 25)
        for transaction, (status, answer) in answers.items():
            self.assertEqual(status, 200, answer)
            self.assertEqual(answer["ClientTransactionID"], transaction)
            self.assertEqual(answer["ErrorNumber"], 0, answer)
        server_ids = [answer["ServerTransactionID"] for _, answer in answers.values()]
        self.assertEqual(len(set(server_ids)), len(server_ids))

    def test_keep_alive_session_keeps_its_connection(self):
        connection = self.keep_connection()
        ask_ok(self, connection, "PUT", "connected", "Connected=true")
        first_socket = connection.sock
        for level in range(40):
            ask_ok(self, connection, "PUT", "calibratoron", f"Brightness={level}")
            ask_ok(self, connection, "GET", "calibratorstate")
            self.assertIs(connection.sock, first_socket, "the server closed a kept connection")
        status, _ = ask(connection, "PUT", "calibratoron", "Brightness=300")
        self.assertEqual(status, 200)
        self.assertIs(connection.sock, first_socket)

    def keep_connection(self):
        connection = keep_alive(self.server)
        self.addCleanup(connection.close)
        return connection


class Bodies(Fixture):
    """Request bodies in either encoding, within the limit and beyond it."""

    def setUp(self):
        self.panel = self.keep(Simulator())
        self.server = self.keep(Server(self.panel.port))
        self.server.json("PUT", "connected", "Connected=true")
        self.assertWire(self.panel, GREETING)

    def test_chunked_form_is_read(self):
        connection = keep_alive(self.server)
        self.addCleanup(connection.close)
        pieces = [b"Bright", b"ness=77&ClientTr", b"ansactionID=5"]
        connection.request("PUT", API + "calibratoron", body=iter(pieces), headers=FORM,
                           encode_chunked=True)
        response = connection.getresponse()
        answer = json.loads(response.read())
        self.assertEqual((response.status, answer["ErrorNumber"], answer["ClientTransactionID"]),
                         (200, 0, 5))
        self.assertWireGrows(self.panel, GREETING, ">LOOO<>B077<")

    def test_bodies_beyond_the_limit_are_refused_and_not_kept(self):
        before = self.server.peak_memory_kib()
        total = 48 * 1024 * 1024
        statuses = []

        def send(encoding):
            connection = keep_alive(self.server)
            try:
                if encoding == "chunked":
                    connection.request("PUT", API + "calibratoron", body=chunked(total),
                                       headers=FORM, encode_chunked=True)
                else:
                    connection.putrequest("PUT", API + "calibratoron")
                    connection.putheader("Content-Type", FORM["Content-Type"])
                    connection.putheader("Content-Length", str(total))
                    connection.endheaders()
                    # The server may answer, and close, before it has the whole body.
                    with contextlib.suppress(OSError):
                        for block in chunked(total):
                            connection.send(block)
                statuses.append(connection.getresponse().status)
            finally:
                connection.close()

        threads = [threading.Thread(target=send, args=(encoding,))
                   for encoding in ("chunked", "chunked", "chunked", "length")]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(DEADLINE_S * 4)
        self.assertEqual(statuses, [413] * 4)
        # Less than one of the bodies: none of them was kept whole.
        self.assertLess(self.server.peak_memory_kib() - before, total // 1024 // 2)
        self.assertTrue(self.server.still_running())
        self.assertEqual(self.panel.wire(), GREETING)


class BackToBack(Fixture):
    """Commands as fast as a script sends them."""

    def test_calibrator_on_back_to_back(self):
        panel = self.keep(Simulator())
        server, connection = connected_session(self, panel)
        switch_on_back_to_back(self, connection, 300)
        last = 299 % 256
        wait_until(lambda: server.json("GET", "calibratorstate")["Value"] == 3, "Ready")
        self.assertEqual(server.json("GET", "brightness")["Value"], last)
        self.assertTrue(server.json("GET", "connected")["Value"])
        self.assertTrue(panel.wire().endswith(f">LOOO<>B{last:03d}<"))


def connected_session(test, panel):
    """A server on the panel, connected, and a kept connection to it."""
    server = test.keep(Server(panel.port))
    connection = keep_alive(server)
    test.addCleanup(connection.close)
    answering = None
    if isinstance(panel, PlayedPanel):
        answering = threading.Thread(target=answer_greeting, args=(panel,), daemon=True)
        answering.start()
    ask_ok(test, connection, "PUT", "connected", "Connected=true")
    if answering:
        answering.join(DEADLINE_S)
    test.assertWire(panel, GREETING)
    return server, connection


def switch_on_back_to_back(test, connection, count):
    """CalibratorOn `count` times, each sent once the previous is answered; each answered."""
    for turn in range(count):
        answer = ask_ok(test, connection, "PUT", "calibratoron", f"Brightness={turn % 256}")
        test.assertEqual(answer["ErrorNumber"], 0, f"command {turn}: {answer}")


def pty_capacity():
    """How many bytes a pseudo-terminal in raw mode takes before its writer must wait, with
    nobody reading the far end."""
    far, near = pty.openpty()
    try:
        tty.setraw(near)
        fcntl.fcntl(near, fcntl.F_SETFL, fcntl.fcntl(near, fcntl.F_GETFL) | os.O_NONBLOCK)
        taken = 0
        with contextlib.suppress(BlockingIOError):
            while True:
                taken += os.write(near, b"x" * 512)
        return taken
    finally:
        os.close(far)
        os.close(near)


class StalledPanel(Fixture):
    """A panel that stops reading its port: commands stay bounded and clients are served."""

    def test_commands_for_a_panel_that_stops_reading(self):
        panel = self.keep(PlayedPanel())
        server, connection = connected_session(self, panel)
        # From here on nobody reads the panel's end; more commands than the line can hold.
        capacity = pty_capacity()
        switch_on_back_to_back(self, connection, 3 * capacity // len(">LOOO<>B000<"))
        # Other clients are served meanwhile, and the commands that could not go out failed.
        wait_until(lambda: server.json("GET", "calibratorstate")["Value"] == 5, "Error")
        # Reading again, the panel gets what the line held, then the next command: nothing
        # that was given up comes later.
        server.json("PUT", "calibratoroff", "")
        wait_until(lambda: panel.wire().endswith(">DOOO<"), ">DOOO< after the stall")
        stalled = len(panel.wire()) - len(GREETING)
        self.assertLessEqual(stalled, capacity + len(">LOOO<>B000<>DOOO<"))


class StopBySignal(Fixture):
    """SIGTERM (systemd's stop) and SIGINT (Ctrl-C) while a request waits: the answer comes,
    the port is let go and the exit status is 0."""

    def test_stop_while_a_request_waits(self):
        # What the request that waits is answered: a command on the wire gets its time-out
        # within the time the stop gives; connecting, which would wait longer, is given up.
        rows = [
            (signal.SIGTERM, "idle", None),
            (signal.SIGINT, "idle", None),
            (signal.SIGTERM, "connecting while the panel settles", "the server is stopping"),
            (signal.SIGINT, "connecting while the panel settles", "the server is stopping"),
            (signal.SIGTERM, "frequency for a silent panel", "no answer within 2000 ms"),
        ]
        for number, situation, message in rows:
            with self.subTest(signal=number.name, situation=situation):
                self.stop_while(number, situation, message)

    def stop_while(self, number, situation, message):
        silent = situation == "frequency for a silent panel"
        panel = self.keep(PlayedPanel() if silent else Simulator())
        settling = situation == "connecting while the panel settles"
        server = self.keep(Server(panel.port, settle="30" if settling else "0"))
        answered = {}

        def put(member, body):
            answered["reply"] = server.request("PUT", API + member, body, FORM, timeout=60)

        waiting = None
        if settling:
            waiting = threading.Thread(target=put, args=("connected", "Connected=true"))
            waiting.start()
            wait_until(lambda: server.json("GET", "connecting")["Value"], "connecting")
        else:
            self.connected(server, panel)
        if silent:
            waiting = threading.Thread(target=put, args=("action", "Action=Frequency&Parameters=5"))
            waiting.start()
            self.assertWireGrows(panel, GREETING, ">FOO5<")
        server.process.send_signal(number)
        self.assertEqual(server.process.wait(DEADLINE_S), 0, server.log.text())
        if waiting:
            waiting.join(DEADLINE_S)
            status, kind, content = answered["reply"]
            self.assertEqual((status, kind), (200, "application/json"), content)
            reply = json.loads(content)
            self.assertEqual((reply["ErrorNumber"], reply["ErrorMessage"]), (0x500, message))
        # The port is free at once: another server opens it.
        again = self.keep(Server(panel.port))
        self.assertTrue(self.connected(again, panel).Connected)
        again.stop()
        panel.stop()


if __name__ == "__main__":
    run()
