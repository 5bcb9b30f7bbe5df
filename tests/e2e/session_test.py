"""A client's road through a real server: the opening messages, the gates,
a demo workspace with a capture, tiles and transitions checked against each
other, a second client on the same workspace, and the Origin check."""

import asyncio
import json
import math
import os
import struct
import sys
import time
import unittest

import websockets

import server_harness
from server_harness import BACKSTOP, QUIET, Server, free_port

OPENING = ["server_info", "hw_devices", "scripts", "autosave_state", "proxy_state", "crash_state"]
WORKSPACE_OPENING = [
    "hello", "capture_config", "decoders", "pattern_generator", "generation",
    "annotations", "overlay", "file_state", "log_history",
]
NO_WORKSPACE = "This command acts on a workspace; open or attach to one first with open_workspace."
MAGIC = 0x51564C36
STEP = QUIET  # seconds a wait for one message or answer may take
# Server-channel broadcasts that may arrive at any moment (the library's
# first-run check, a catalogue rescan): a reply awaited with json() skips them.
UNSOLICITED = frozenset({"online_scripts", "firmware_status"})


class Conn:
    """One client connection whose waits give up once nothing moves."""

    def __init__(self, ws):
        self.ws = ws

    @classmethod
    async def open(cls, port, **kwargs):
        # Unbounded: a connection the test does not read for a while (waiting on another) goes on
        # reading, so it answers the keepalive pings and is not dropped.
        kwargs.setdefault("max_queue", None)
        ws = await websockets.connect(server_harness.url(port), open_timeout=STEP, **kwargs)
        conn = cls(ws)
        conn.opening = [await conn.json() for _ in OPENING]
        return conn

    async def recv(self):
        return await asyncio.wait_for(self.ws.recv(), timeout=STEP)

    async def request(self, msg):
        await self.ws.send(msg if isinstance(msg, str) else json.dumps(msg))

    async def json(self, skip=UNSOLICITED):
        """The next text message, past the unsolicited broadcasts in skip."""
        while True:
            frame = await self.recv()
            assert isinstance(frame, str), f"expected text, got {len(frame)} bytes"
            msg = json.loads(frame)
            if msg.get("type") not in skip:
                return msg

    async def until(self, pred, moved=None, quiet=QUIET):
        """Collects text messages until one satisfies pred (inclusive); with
        moved, for as long as the work waited on moves (see until_moving),
        else for `quiet` seconds."""
        return await self.until_moving(pred, moved or (lambda m: False), quiet)

    async def until_moving(self, pred, moved, quiet=QUIET):
        """Collects text messages until one satisfies pred (inclusive) for as
        long as the work waited on moves: it gives up only once no message
        for which moved(msg) holds has come for `quiet` seconds, so a slow
        machine takes longer but does not fail."""
        got = []
        deadline = time.monotonic() + quiet
        while True:
            left = deadline - time.monotonic()
            try:
                # Other messages coming faster than the quiet time do not keep it waiting.
                if left <= 0:
                    raise asyncio.TimeoutError
                frame = await asyncio.wait_for(self.ws.recv(), timeout=left)
            except asyncio.TimeoutError:
                raise AssertionError(f"nothing moved for {quiet} s; {len(got)} messages: "
                                     f"{[m.get('type') for m in got[-20:]]}") from None
            if isinstance(frame, bytes):
                continue
            msg = json.loads(frame)
            got.append(msg)
            if pred(msg):
                return got
            if moved(msg):
                deadline = time.monotonic() + quiet

    async def answer(self, kind, rid):
        """The answer of type kind to request rid; other messages are skipped."""
        return (await self.until(lambda m: m["type"] == kind and m.get("id") == rid))[-1]

    async def drain(self, quiet):
        """The text messages until none arrives for `quiet` seconds."""
        got = []
        try:
            while True:
                frame = await asyncio.wait_for(self.ws.recv(), timeout=quiet)
                if isinstance(frame, str):
                    got.append(json.loads(frame))
        except asyncio.TimeoutError:
            return got

    async def binary(self):
        """The next binary frame; text events that come first are skipped."""
        while True:
            frame = await self.recv()
            if isinstance(frame, bytes):
                return frame

    async def close(self):
        await self.ws.close()


def decode_moves():
    """A moved() for until_moving: a decoder's progress or item count changed."""
    last = {}

    def moved(m):
        if m["type"] != "decode_progress":
            return False
        now = (m["progress"], m["items"], m["sub_items"], m["done"])
        changed = last.get(m["instance_id"]) != now
        last[m["instance_id"]] = now
        return changed

    return moved


def capture_moves():
    """A moved() for until_moving: a capture's state or recorded length changed."""
    last = [None]

    def moved(m):
        if m["type"] not in ("state", "progress"):
            return False
        now = (m.get("state"), m.get("last_sample"), m.get("data_gen"))
        changed = last[0] != now
        last[0] = now
        return changed

    return moved


def firmware_moves():
    """A moved() for until_moving: a firmware update's step or count changed."""
    last = [None]

    def moved(m):
        if m["type"] != "firmware_progress":
            return False
        now = (m["step"], m["done"])
        changed = last[0] != now
        last[0] = now
        return changed

    return moved


def io_moves():
    """A moved() for until_moving: a load's, save's or export's count changed."""
    last = [None]

    def moved(m):
        if m["type"] != "io_progress":
            return False
        now = (m["op"], m["done"])
        changed = last[0] != now
        last[0] = now
        return changed

    return moved


def run(coro):
    return asyncio.run(asyncio.wait_for(coro, timeout=BACKSTOP))


def parse_tile(frame, rows, width):
    magic, rid = struct.unpack_from("<II", frame, 0)
    assert magic == MAGIC
    assert len(frame) == 8 + rows * width * 4, len(frame)
    cells = [
        [frame[8 + (r * width + x) * 4: 8 + (r * width + x) * 4 + 4] for x in range(width)] for r in range(rows)
    ]
    return rid, cells


def parse_transitions(frame):
    magic, rid, count = struct.unpack_from("<III", frame, 0)
    assert magic == MAGIC
    assert len(frame) == 12 + 9 * count
    return rid, [(struct.unpack_from("<q", frame, 12 + 9 * i)[0], frame[12 + 9 * i + 8] == 1) for i in range(count)]


def expected_cells(entries, first, spp, width, data_end):
    """The tile cells of a row as the stored entries make them: per column
    the level at its start and end, the number of changes and where the
    first one falls."""
    samples = [s for s, _ in entries]
    levels = [lv for _, lv in entries]
    out = []
    for x in range(width):
        s0, s1 = first + x * spp, first + (x + 1) * spp
        if s0 >= data_end:
            out.append(bytes(4))
            continue
        below0 = sum(1 for s in samples if s < s0)
        below1 = sum(1 for s in samples if s < s1)
        i0, i1 = max(below0 - 1, 0), max(below1 - 1, 0)
        count = i1 - i0
        flags = 1 | (2 if count >= 2 else 0) | (4 if levels[i0] else 0) | (8 if levels[i1] else 0)
        pos = 0
        if count:
            first_change = samples[i0 + 1]
            pos = max(0, min(255, math.floor((first_change - s0) / spp * 255 + 0.5)))  # halves up
        out.append(bytes([flags, min(count, 255), pos, 0]))
    return out


class Session(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(
            ["--listen", f"127.0.0.1:{cls.port}"], env={"QUARVEL_ALLOWED_ORIGINS": "http://localhost:5173, http://x"}
        )
        cls.server.wait_stdout_line()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def wait_log(self, text, limit=QUIET):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if any(text in line for line in self.server.stderr()):
                return
            time.sleep(0.02)
        self.fail(f"no log line {text!r}")

    def test_opening_messages_in_order(self):
        async def body():
            c = await Conn.open(self.port)
            self.assertEqual([m["type"] for m in c.opening], OPENING)
            self.assertEqual(c.opening[0]["protocol"], 8)
            self.assertIsNone(c.opening[1]["id"])
            self.assertEqual(c.opening[1]["demo"][0], "plover")
            # Nothing else comes unasked.
            with self.assertRaises(asyncio.TimeoutError):
                await asyncio.wait_for(c.ws.recv(), timeout=0.3)
            await c.close()

        run(body())

    def test_gates(self):
        async def body():
            c = await Conn.open(self.port)
            await c.request("{not json")
            m = await c.json()
            self.assertEqual((m["type"], m["id"], m["code"]), ("error", None, "bad_message"))
            self.assertEqual(m["message"], "key must be a string at line 1 column 2")
            await c.request('{"type":"frobnicate","id":7}')
            m = await c.json()
            self.assertEqual((m["id"], m["code"]), (7, "bad_message"))
            self.assertTrue(m["message"].startswith("unknown variant `frobnicate`"), m["message"])
            for bad_id in ("4294967296", "-1", "2.5"):
                await c.request('{"type":"frobnicate","id":%s}' % bad_id)
                self.assertIsNone((await c.json())["id"])
            await c.request({"type": "tile", "id": 5, "first": 0, "spp": 1, "width": 10, "channels": [0]})
            self.assertEqual(await c.json(), {"type": "error", "id": 5, "code": "no_workspace", "message": NO_WORKSPACE})
            await c.request({"type": "workspace_list", "id": 6})
            m = await c.json()
            self.assertEqual((m["type"], m["id"]), ("workspaces", 6))
            await c.request({"type": "set_device_serial", "id": 8, "serial": "a", "new_serial": "b"})
            m = await c.json()
            self.assertEqual((m["type"], m["id"], m["code"]), ("error", 8, "not_available"))
            # Binary frames and pings neither get answers nor end the connection.
            await c.ws.send(b"\x00\x01")
            await asyncio.wait_for(await c.ws.ping(), timeout=STEP)
            await c.request({"type": "list_devices", "id": 9})
            m = await c.json()
            self.assertEqual((m["type"], m["id"], m["devices"]), ("hw_devices", 9, []))
            await c.close()

        run(body())

    def test_capture_tiles_and_transitions_on_two_clients(self):
        async def body():
            a = await Conn.open(self.port)
            await a.request({"type": "open_workspace", "device": "egret"})
            opening = [await a.json() for _ in WORKSPACE_OPENING]
            self.assertEqual([m["type"] for m in opening], WORKSPACE_OPENING)
            hello = opening[0]
            self.assertEqual((hello["device_name"], hello["state"], hello["last_sample"]), ("Egret (demo)", "idle", 0))
            wid = hello["workspace_id"]
            channels = len(hello["channels"])

            b = await Conn.open(self.port)
            await b.request({"type": "open_workspace", "attach": wid})
            b_opening = [await b.json() for _ in WORKSPACE_OPENING]
            self.assertEqual(b_opening[0], hello)
            await b.request({"type": "workspace_list", "id": 1})
            [entry] = [e for e in (await b.json())["workspaces"] if e["workspace_id"] == wid]
            self.assertEqual(entry["clients"], 2)

            samples = 20000
            await a.request({"type": "start_capture", "samples": samples})
            done = lambda m: m["type"] == "state" and m["state"] in ("done", "error")
            seen_a = await a.until(done)
            seen_b = await b.until(done)
            capture = lambda ms: [(m["type"], m.get("state"), m.get("last_sample")) for m in ms
                                  if m["type"] in ("state", "progress")]
            self.assertEqual(capture(seen_a), capture(seen_b))
            states = [m["state"] for m in seen_a if m["type"] == "state"]
            self.assertEqual(states[0], "preparing")
            self.assertIn("configuring", states)
            self.assertEqual(states[-1], "done")
            self.assertEqual(seen_a[-1]["last_sample"], samples)
            progress = [m["last_sample"] for m in seen_a if m["type"] == "progress"]
            self.assertTrue(progress and progress == sorted(progress), progress)

            # Transitions of every channel, and tiles drawn from the same data.
            spp, width = 10, samples // 10 + 5  # runs past the end of the data
            await a.request({"type": "tile", "id": 21, "first": 0, "spp": spp, "width": width,
                             "channels": list(range(channels)) + [200]})
            rid, cells = parse_tile(await a.binary(), channels + 1, width)
            self.assertEqual(rid, 21)
            self.assertEqual(cells[-1], [bytes(4)] * width)  # a channel the device lacks
            changes = 0
            for ch in range(channels):
                await a.request({"type": "transitions", "id": 30 + ch, "channel": ch, "from": 0, "to": samples})
                rid, entries = parse_transitions(await a.binary())
                self.assertEqual(rid, 30 + ch)
                self.assertEqual(entries[0], (0, False))  # every demo channel starts low
                changes_at = [s for s, _ in entries[1:]]  # a change may fall on sample 0 itself
                self.assertEqual(changes_at, sorted(set(changes_at)))
                self.assertTrue(all(lv != prev for (_, lv), (_, prev) in zip(entries[1:], entries)))
                changes += len(entries) - 1
                self.assertEqual(cells[ch], expected_cells(entries, 0, spp, width, samples), f"channel {ch}")
                if ch == 0:
                    first_after_0 = next(s for s, _ in entries[1:] if s > 0)
            self.assertGreater(changes, 0)

            # next_transition walks the same entries.
            await a.request({"type": "transitions", "id": 40, "channel": 0, "from": 0, "to": samples, "max": 3})
            _, first3 = parse_transitions(await a.binary())
            self.assertEqual(len(first3), 3)
            await a.request({"type": "next_transition", "id": 41, "channel": 0, "from": 0, "dir": 1})
            m = await a.json()
            self.assertEqual((m["id"], m["sample"]), (41, first_after_0))
            await a.request({"type": "next_transition", "id": 42, "channel": 0, "from": samples + 10, "dir": 1})
            self.assertIsNone((await a.json())["sample"])

            # The one who closes is not told; the other client is.
            await a.request({"type": "close_workspace", "workspace_id": wid})
            closed = await b.until(lambda m: m["type"] == "workspace_closed")
            self.assertEqual(closed[-1]["workspace_id"], wid)
            await a.request({"type": "tile", "id": 50, "first": 0, "spp": 1, "width": 1, "channels": [0]})
            m = await a.json()
            self.assertEqual((m["id"], m["code"]), (50, "no_workspace"))
            await a.close()
            await b.close()

        run(body())
        self.wait_log("closed (device egret)")

    def test_a_stored_ui_state_reaches_the_other_clients_of_the_workspace(self):
        async def body():
            a = await Conn.open(self.port)
            await a.request({"type": "open_workspace", "device": "plover"})
            wid = (await a.json())["workspace_id"]
            await a.until(lambda m: m["type"] == "log_history")
            b = await Conn.open(self.port)
            await b.request({"type": "open_workspace", "attach": wid})
            await b.until(lambda m: m["type"] == "log_history")
            # A client on another workspace hears nothing of this one.
            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "device": "plover"})
            await c.until(lambda m: m["type"] == "log_history")

            await a.request({"type": "set_ui_state", "state": '{"v":1,"n":1}'})
            got = await b.until(lambda m: m["type"] == "ui_state")
            self.assertEqual(got[-1], {"type": "ui_state", "state": '{"v":1,"n":1}'})
            await a.request({"type": "set_ui_state", "state": '{"v":1,"n":2}', "mark_dirty": True})
            got = await b.until(lambda m: m["type"] == "ui_state")
            self.assertEqual(got[-1]["state"], '{"v":1,"n":2}')
            # Events come in order: had a's own states come back to it, they would come before b's.
            await b.request({"type": "set_ui_state", "state": '{"v":1,"n":3}'})
            got = await a.until(lambda m: m["type"] == "ui_state")
            self.assertEqual([m["state"] for m in got if m["type"] == "ui_state"], ['{"v":1,"n":3}'])
            self.assertNotIn("ui_state", [m["type"] for m in await b.drain(0.3)])
            self.assertNotIn("ui_state", [m["type"] for m in await c.drain(0.3)])

            # One that attaches later gets the last state stored.
            d = await Conn.open(self.port)
            await d.request({"type": "open_workspace", "attach": wid})
            got = await d.until(lambda m: m["type"] == "log_history")
            self.assertEqual([m["state"] for m in got if m["type"] == "ui_state"], ['{"v":1,"n":3}'])
            for conn in (a, b, c, d):
                await conn.close()

        run(body())

    def test_connection_end_orphans_the_workspace(self):
        async def body():
            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "device": "plover"})
            wid = (await c.json())["workspace_id"]
            await c.close()
            return wid

        wid = run(body())
        self.wait_log(f"workspace {wid} orphaned (device plover)")

        async def listed():
            c = await Conn.open(self.port)
            await c.request({"type": "workspace_list", "id": 2})
            entries = (await c.json())["workspaces"]
            await c.close()
            return entries

        [entry] = [e for e in run(listed()) if e["workspace_id"] == wid]
        self.assertEqual(entry["clients"], 0)

    def test_origins(self):
        async def connect(origin):
            c = await Conn.open(self.port, origin=origin)
            await c.close()

        for origin in ("quarvel://app", "http://localhost:5173", "http://x"):
            with self.subTest(origin=origin):
                run(connect(origin))
        for origin in ("https://evil.example", "null", "http://localhost:5174"):
            with self.subTest(origin=origin):
                with self.assertRaises(websockets.exceptions.InvalidStatusCode) as refused:
                    run(connect(origin))
                self.assertEqual(refused.exception.status_code, 403)
        run(connect(None))  # the server goes on

    def test_pattern_preview_without_a_generator_is_refused(self):
        async def body():
            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "device": "egret"})
            for _ in WORKSPACE_OPENING:
                await c.json()
            await c.request({"type": "preview_pattern"})
            m = await c.until(lambda m: m["type"] == "pattern_preview")
            self.assertEqual(m[-1], {"type": "pattern_preview", "status": "error",
                                     "error": "no pattern generator attached", "logs": []})
            await c.request({"type": "set_pattern_enabled", "enabled": False})
            m = await c.until(lambda m: m["type"] == "pattern_generator")
            self.assertIsNone(m[-1]["generator"])
            await c.close()

        run(body())


class Shutdown(unittest.TestCase):
    def test_shutdown_ends_the_server_with_0(self):
        port = free_port()
        server = Server(["--listen", f"127.0.0.1:{port}"])
        server.wait_stdout_line()

        async def body():
            c = await Conn.open(port)
            await c.request({"type": "open_workspace", "device": "heron"})
            await c.request({"type": "start_capture"})
            await c.until(lambda m: m["type"] == "state" and m["state"] == "preparing")
            await c.request({"type": "shutdown"})

        run(body())
        self.assertEqual(server.wait_exit(), 0)
        self.assertIn("shutdown requested by a client", server.stderr())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
