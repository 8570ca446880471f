"""kelvane-alpaca's line port: clients that write the panel's frames on a TCP connection and read
the answers, beside the Alpaca clients, through the one queue; and bytes that are not frames,
which close the connection before anything of them is written."""

import json
import socket

from alpaca_rig import (DEADLINE_S, GREETING, EventListener, Fixture, Server, Simulator,
                        free_port, run, wait_until)


class Line:
    """One connection to the line port, its answers collected as they come."""

    def __init__(self, server):
        self.socket = socket.create_connection(("127.0.0.1", server.line_port), DEADLINE_S)
        self.name = f"a line client at 127.0.0.1:{self.socket.getsockname()[1]}"
        self.received = b""

    def send(self, data):
        self.socket.sendall(data)

    def read_until(self, expected):
        """Reads until the answers so far are `expected`; returns them."""
        while len(self.received) < len(expected):
            chunk = self.socket.recv(4096)
            if not chunk:
                break
            self.received += chunk
        return self.received.decode("latin-1")

    def closed_by_the_server(self):
        """Whether the server closed the connection (reads end, or are reset)."""
        try:
            return self.socket.recv(4096) == b""
        except ConnectionResetError:
            return True

    def close(self):
        self.socket.close()


class LinePort(Fixture):
    def setUp(self):
        self.panel = self.keep(Simulator())
        self.line_port = free_port()
        self.server = self.keep(Server(self.panel.port, "--line-port", str(self.line_port)))
        self.server.line_port = self.line_port

    def line(self):
        line = Line(self.server)
        self.addCleanup(line.close)
        return line

    def test_frames_go_through_the_queue_and_each_client_gets_its_own_answers(self):
        listener = EventListener(self.server)
        self.addCleanup(listener.close)
        first, second = self.line(), self.line()
        first.send(b">LOOO<>B050<")
        self.assertEqual(first.read_until("*L01~*B01050~"), "*L01~*B01050~")
        # The status query's answers are the four it awaits, the light's state first.
        second.send(b">FOO5<" + GREETING.encode())
        self.assertEqual(second.read_until("*F015~*S01001~*J01050~*V01123~*Q015~"),
                         "*F015~*S01001~*J01050~*V01123~*Q015~")
        # The port was opened for the first, once; each frame names its client.
        self.assertWire(self.panel, GREETING + ">LOOO<>B050<>FOO5<" + GREETING)
        self.assertEqual(first.received, b"*L01~*B01050~")
        listener.wait_for_traffic([("received", "*Q015", second.name)])
        sent = [(text, origin) for direction, text, origin in listener.traffic()
                if direction == "sent"]
        self.assertEqual(sent[4:], [(">LOOO<", first.name), (">B050<", first.name),
                                    (">FOO5<", second.name)] +
                         [(frame, second.name) for frame in (">SOOO<", ">JOOO<", ">VOOO<",
                                                             ">QOOO<")])
        # Both hold the panel while connected; the port closes with the last.
        holders = json.loads(self.server.request("GET", "/kelvane/v1/state")[2])["Holders"]
        self.assertEqual(holders, [first.name, second.name])
        first.close()
        second.close()
        wait_until(lambda: not json.loads(
            self.server.request("GET", "/kelvane/v1/state")[2])["Connected"], "the port closed")

    def test_frames_the_panel_does_not_take_are_refused_and_nothing_is_written(self):
        line = self.line()
        # A brightness beyond the panel's, a letter it has not, and >SOOO< without the rest of
        # the status query.
        line.send(b">B999<>XOOO<>SOOO<")
        line.send(b">DOOO<")
        self.assertEqual(line.read_until("*D01~"), "*D01~")
        self.assertWire(self.panel, GREETING + ">DOOO<")

    def test_bytes_that_are_not_frames_close_the_connection_with_nothing_written(self):
        rows = [
            ("an HTTP request", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
            ("a page's POST with frames in its body",
             b"POST / HTTP/1.1\r\nContent-Length: 6\r\n\r\n>LOOO<"),
            ("a line end before the frames", b"\r\n>LOOO<"),
            ("frames with noise after them, sent at once", b">LOOO<>DOOO<junk"),
            ("a frame of the wrong shape", b">LOOOO<"),
        ]
        for name, data in rows:
            with self.subTest(name):
                line = self.line()
                line.send(data)
                self.assertTrue(line.closed_by_the_server())
        # Nothing was written; the port was never opened.
        self.assertEqual(self.panel.wire(), "")
        state = json.loads(self.server.request("GET", "/kelvane/v1/state")[2])
        self.assertEqual((state["Connected"], state["Holders"], state["Next"]), (False, [], 1))


class Options(Fixture):
    def test_line_port_off_and_in_use(self):
        panel = self.keep(Simulator())
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        # A line port that is in use: the server does not start.
        with self.assertRaises(AssertionError):
            self.keep(Server(panel.port, "--line-port", str(port)))
        # 0: no line port at all, and the server runs.
        server = self.keep(Server(panel.port, "--line-port", "0"))
        self.assertTrue(server.still_running())


if __name__ == "__main__":
    run()
