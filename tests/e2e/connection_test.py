"""The WebSocket connection itself: the handshake names the server, a request
beyond the message limit ends the connection, and a client that stopped
reading for a whole capture is brought up to the current state once it reads
again."""

import asyncio
import base64
import json
import os
import socket
import struct
import sys
import unittest

import websockets

import server_harness
from server_harness import Server, free_port

STEP = 10  # seconds any single wait may take
LIMIT = 16 * 1024 * 1024
OPENING = 6
WORKSPACE_OPENING = 9  # hello to log_history; no ui_state stored


async def connect(port, **kwargs):
    ws = await websockets.connect(server_harness.url(port), open_timeout=STEP, max_size=None, **kwargs)
    opening = [json.loads(await asyncio.wait_for(ws.recv(), STEP)) for _ in range(OPENING)]
    return ws, opening


async def next_json(ws):
    while True:
        frame = await asyncio.wait_for(ws.recv(), STEP)
        if isinstance(frame, str):
            return json.loads(frame)


def run(coro):
    return asyncio.run(asyncio.wait_for(coro, timeout=90))


class StalledClient:
    """A client on a bare socket that can stop reading. Its receive window is
    kept small (a small buffer and segment size), so that the server's writes
    to it stall after a few tens of kilobytes rather than megabytes."""

    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 256)
        self.sock.settimeout(STEP)
        self.sock.connect(("127.0.0.1", port))
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(
            (f"GET /?secret={server_harness._by_port[port].secret()} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode()
        )
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self._more()
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        assert head.startswith(b"HTTP/1.1 101"), head

    def _more(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise AssertionError("the server closed the connection")
        self.buf += chunk

    def _take(self, n):
        while len(self.buf) < n:
            self._more()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def send_json(self, msg):
        payload = json.dumps(msg).encode()
        mask = os.urandom(4)
        assert len(payload) < 126
        header = bytes([0x81, 0x80 | len(payload)]) + mask
        self.sock.sendall(header + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def next_json(self):
        """The next text message; binary and control frames are skipped."""
        parts, opcode = [], None
        while True:
            b0, b1 = self._take(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._take(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._take(8))[0]
            payload = self._take(n)
            op = b0 & 0x0F
            if op == 8:
                raise AssertionError("the server closed the WebSocket")
            if op >= 8:
                continue
            if op != 0:
                opcode, parts = op, []
            parts.append(payload)
            if b0 & 0x80 and opcode == 1:
                return json.loads(b"".join(parts))

    def close(self):
        self.sock.close()


class Connection(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"])
        cls.server.wait_stdout_line()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_handshake_names_the_server_also_when_it_refuses(self):
        async def body():
            ws, opening = await connect(self.port)
            version = opening[0]["version"]
            self.assertEqual(ws.response_headers["Server"], f"quarvel-server/{version}")
            await ws.close()
            with self.assertRaises(websockets.exceptions.InvalidStatusCode) as refused:
                await websockets.connect(server_harness.url(self.port), origin="https://evil.example",
                                         open_timeout=STEP)
            self.assertEqual(refused.exception.status_code, 403)
            self.assertEqual(refused.exception.headers["Server"], f"quarvel-server/{version}")

        run(body())

    def test_a_connection_without_the_secret_is_refused_with_a_reason(self):
        secret = self.server.secret()
        self.assertEqual(os.stat(os.path.join(self.server.data_dir, server_harness.SECRET_FILE)).st_mode & 0o777, 0o600)

        async def body():
            for address in (f"ws://127.0.0.1:{self.port}/", server_harness.url(self.port, secret="0" * 64),
                            f"ws://127.0.0.1:{self.port}/?secret={secret[:-1]}"):
                ws = await websockets.connect(address, open_timeout=STEP)
                with self.assertRaises(websockets.exceptions.ConnectionClosed) as closed:
                    await asyncio.wait_for(ws.recv(), timeout=STEP)
                self.assertEqual(closed.exception.rcvd.code, 1008, address)
                self.assertEqual(closed.exception.rcvd.reason,
                                 "refused: this connection did not present the server's connection secret")
            ws, opening = await connect(self.port)
            self.assertEqual(opening[0]["type"], "server_info")
            await ws.close()

        run(body())

    def test_requests_up_to_16_mib_are_read_and_larger_ones_end_the_connection(self):
        async def body():
            ws, _ = await connect(self.port)
            await ws.send("x" * LIMIT)  # read whole: not JSON, so an error comes back
            reply = await next_json(ws)
            self.assertEqual((reply["type"], reply["code"]), ("error", "bad_message"))
            with self.assertRaises(websockets.exceptions.ConnectionClosed) as closed:
                await ws.send("x" * (LIMIT + 1))  # the server may close before it is all sent
                await next_json(ws)
            self.assertEqual(closed.exception.rcvd.code, 1009)  # message too big

        run(body())

    def test_a_message_in_more_than_4096_fragments_ends_the_connection(self):
        def frame(opcode, fin, payload=b""):
            mask = os.urandom(4)
            return bytes([(0x80 if fin else 0) | opcode, 0x80 | len(payload)]) + mask + bytes(
                b ^ mask[i % 4] for i, b in enumerate(payload))

        # 4096 fragments, a ping between them: the message is read (it is not JSON: an error comes back).
        c = StalledClient(self.port)
        try:
            c.sock.sendall(frame(1, False, b"x") + frame(9, True) + frame(0, False) * 4094 + frame(0, True))
            while (m := c.next_json())["type"] != "error":
                pass
            self.assertEqual(m["code"], "bad_message")
        finally:
            c.close()

        # Empty continuation frames without end: the server lets go once the bound is passed.
        c = StalledClient(self.port)
        try:
            try:
                c.sock.sendall(frame(1, False, b"x") + frame(0, False) * 8000)
            except OSError:
                pass  # already closed
            with self.assertRaises((AssertionError, ConnectionResetError)):
                while True:
                    c._more()  # "the server closed the connection"
        finally:
            c.close()
        self.server.wait_stderr("fragments, closed")

    def test_a_client_that_stopped_reading_for_a_whole_capture_gets_the_final_state(self):
        # Enough events before the capture to fill every buffer on the way to
        # the stalled client and overflow its 256 held events many times; and
        # more than 256 after the capture's end, so that the end itself is
        # among the events it loses.
        spam_before, spam_after = 20000, 1000

        async def drive():
            d, _ = await connect(self.port)
            await d.send(json.dumps({"type": "open_workspace", "device": "plover"}))
            hello = await next_json(d)
            for _ in range(WORKSPACE_OPENING - 1):
                await next_json(d)

            stalled = StalledClient(self.port)
            for _ in range(OPENING):
                stalled.next_json()
            stalled.send_json({"type": "open_workspace", "attach": hello["workspace_id"]})
            attached = [stalled.next_json() for _ in range(WORKSPACE_OPENING)]
            self.assertEqual(attached[0]["type"], "hello")
            self.assertEqual(attached[-1]["type"], "log_history")
            # From here the stalled client reads nothing until the end.

            async def send_all(n):
                for _ in range(n):
                    await d.send('{"type":"clear_log"}')

            async def spam(n):
                sender = asyncio.create_task(send_all(n))
                histories = 0
                while histories < n:
                    histories += (await next_json(d))["type"] == "log_history"
                await sender

            await spam(spam_before)
            await d.send(json.dumps({"type": "start_capture"}))
            while True:
                m = await next_json(d)
                if m["type"] == "state" and m["state"] in ("done", "error"):
                    break
            await spam(spam_after)
            await d.close()
            return stalled, m

        stalled, final = run(drive())
        self.assertEqual(final["state"], "done")

        # Reading again, the client meets the capture's end (a client left in
        # an older state would read on without ever finding it).
        got = []
        while not (got and got[-1]["type"] == "state" and got[-1]["state"] == "done"):
            got.append(stalled.next_json())
        self.assertEqual(got[-1]["last_sample"], final["last_sample"])
        # Nothing that follows takes it back to an older state.
        stalled.sock.settimeout(1.0)
        try:
            while True:
                m = stalled.next_json()
                got.append(m)
                if m["type"] == "state":
                    self.assertEqual(m["state"], "done")
        except TimeoutError:
            pass
        # It lost events, and where it did it was sent the current state:
        # `state`, then the rest of what an attaching client gets.
        types = [m["type"] for m in got]
        self.assertTrue(any(types[i:i + 3] == ["state", "capture_config", "decoders"] for i in range(len(types))),
                        "no catch-up after the lost events")
        self.assertLess(types.count("log_history"), spam_before + spam_after)
        stalled.close()

if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
