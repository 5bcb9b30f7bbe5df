"""Workspace files of the earlier major version over the protocol: a probe
describes one, a load imports its capture, markers and view, the workspace
is marked legacy until it is saved as a current archive, and damaged or
foreign files are refused with their texts."""

import os
import struct
import sys
import tempfile
import unittest

import server_harness
from server_harness import Server, free_port
from session_test import WORKSPACE_OPENING, Conn, parse_transitions, run

KEY = "1004210012345"


def u8(v): return struct.pack(">B", v)
def u16(v): return struct.pack(">H", v)
def u32(v): return struct.pack(">I", v)
def u64(v): return struct.pack(">Q", v)
def f64(v): return struct.pack(">d", v)
def utf16(s): return u32(2 * len(s)) + s.encode("utf-16-be")
def sized_bytes(b): return u64(len(b)) + b


def entry(value, level):
    out = b""
    while True:
        g, value = value & 63, value >> 6
        out += bytes([g << 2 | (2 if level else 0) | (1 if value else 0)])
        if not value:
            return out


def channel(initial, changes, end):
    """One chunk: the initial level, then each (sample, level)."""
    entries = entry(0, initial) + b"".join(entry(s, l) for s, l in changes)
    return u8(2) + u64(1) + u8(1) + u64(0) + sized_bytes(entries) + u64(end)


def trigger_settings(kind=99, channel_=255):
    return u8(3) + u8(kind) + u64(0) + u8(channel_) + sized_bytes(b"") + u32(0) + u32(0) + utf16("") + u8(0) + u8(0)


def interface_state(view_offset, view_scale):
    rows = u32(1) + u8(2) + u64(1) + u8(0) + utf16("CLK") + u8(1) + u8(0)
    return (u32(1) + u64(0x55490001) + rows + u32(0) + u8(0) + utf16("") * 3
            + u8(1) + bytes(6) + u32(0) + bytes(5)
            + u8(1) + u64(view_offset & (2**64 - 1)) + u64(0) + f64(view_scale) + bytes(6)
            + u8(3) + bytes(2) + u64(0) + u64(0) + u8(0) + u64(0) + u8(0) + u32(0)
            + u32(0) + u8(0) + u64(0x55490010) + u32(0)
            + u8(0) + utf16("") + u8(2) + utf16("") + u64(0) + u64(0) + u32(0)
            + u8(1) + bytes(2) + utf16("") + utf16("") + u8(0) + utf16(""))


CH0 = [(10, True), (25, False), (4000, True)]
CH1 = [(7, False)]


def legacy_file():
    body = (sized_bytes(KEY.encode()) + u32(3) + u64(0x44657601) + u8(4) + u16(360) + u64(9)
            + u8(4) + u64(2) + channel(False, CH0, 5000) + channel(True, CH1, 5000) + f64(1e-8)
            + trigger_settings(1, 1) + trigger_settings()
            + u8(0) + u8(0) + u64(1) + u8(3) + u64(4) + u64(100) + sized_bytes(b"m") + u8(0)
            + u64(0) + u64(0) + u8(3) + u64(0)
            + u32(0) + u64(0x53637201) + u64(0) + u64(1) + utf16("C:\\old\\clock.js") + u32(0) + u32(0) + u64(0)
            + u64(0) + u64(0x53637210)
            + u8(0) + u64(0x44657610)
            + interface_state(-100, 0.5))
    return b"ZURIZUZ5" + u32(4) + u32(0xA0B0C0D0) + u32(8) + body


class LegacyFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"])
        cls.server.wait_stdout_line()
        cls.dir = tempfile.mkdtemp(prefix="quarvel-legacy-")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_probe_import_and_save_as_current(self):
        path = self.write("old.quarv", legacy_file())
        saved = os.path.join(self.dir, "new.quarv")

        async def body():
            a = await Conn.open(self.port)
            await a.request({"type": "probe_file", "id": 3, "path": path})
            info = (await a.until(lambda m: m["type"] == "file_info"))[-1]
            self.assertEqual((info["id"], info["device"], info["device_name"], info["channels"], info["sample_rate"],
                              info["requested_samples"], info["error"]),
                             (3, "hw:" + KEY, f"Heron (sn {KEY})", 9, 100000000, 5000, None))

            await a.request({"type": "load_workspace", "path": path})
            [await a.json() for _ in WORKSPACE_OPENING]
            loaded = await a.until(lambda m: m["type"] == "io_done" and m["op"] == "load")
            self.assertIsNone(loaded[-1]["error"], loaded[-1])
            self.assertIn({"type": "file_state", "path": path, "dirty": False, "legacy": True}, loaded)
            self.assertIn({"type": "ui_state", "state": '{"channelLabels":{"1":"CLK"},"v":1,"viewport":{"first":200.0,"spp":2.0}}'},
                          loaded)
            lines = [m["line"] for m in loaded if m["type"] == "log"]
            self.assertTrue(any("\"clock.js\" is a Quarvel 5 signal builder" in l for l in lines), lines)
            await a.request({"type": "transitions", "id": 9, "channel": 0, "from": 0, "to": 5000})
            _, got = parse_transitions(await a.binary())
            self.assertEqual([t for t in got if t[0] > 0], CH0)

            await a.request({"type": "save_workspace", "path": saved})
            done = await a.until(lambda m: m["type"] == "io_done" and m["op"] == "save")
            self.assertIsNone(done[-1]["error"])
            self.assertIn({"type": "file_state", "path": saved, "dirty": False, "legacy": False}, done)
            await a.close()

            b = await Conn.open(self.port)
            await b.request({"type": "load_workspace", "path": saved})
            [await b.json() for _ in WORKSPACE_OPENING]
            again = await b.until(lambda m: m["type"] == "io_done" and m["op"] == "load")
            self.assertIsNone(again[-1]["error"])
            await b.request({"type": "transitions", "id": 10, "channel": 0, "from": 0, "to": 5000})
            _, got_again = parse_transitions(await b.binary())
            self.assertEqual(got_again, got)
            await b.close()

        run(body())
        with open(saved, "rb") as f:
            self.assertEqual(f.read(2), b"PK")

    def test_refusals(self):
        whole = legacy_file()
        pellorin = b"ZURIZUZ5" + u32(3) + u32(0xA0B0C0D0) + u32(7) + u32(0) + u64(0x44455649434501) + u32(2)
        cases = [
            (whole[: len(whole) // 2], "This file seems damaged and cannot be opened."),
            (b"ZURIZUZ5" + u32(2), "This workspace was written by a version of Quarvel too old for this one to open; "
                                   "Quarvel 5 cannot open it either."),
            (pellorin, "This workspace was captured on a Pellorin, which no Quarvel since version 4 opens."),
        ]

        async def body():
            a = await Conn.open(self.port)
            for i, (data, text) in enumerate(cases):
                path = self.write(f"bad{i}.quarv", data)
                await a.request({"type": "probe_file", "id": 20 + i, "path": path})
                info = (await a.until(lambda m: m["type"] == "file_info"))[-1]
                self.assertEqual(info["error"], text)
                await a.request({"type": "load_workspace", "path": path})
                got = (await a.until(lambda m: m["type"] == "io_done" and m["op"] == "load"))[-1]
                self.assertEqual(got["error"], text)
            await a.close()

        run(body())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
