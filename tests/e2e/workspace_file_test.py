"""Workspace files over the protocol: a saved capture loads back with the
same transitions and saves again to the same entries; a probe describes the
file; a failed or cancelled save leaves the previous file as it was."""

import json
import os
import sys
import tempfile
import unittest
import zipfile

import server_harness
from server_harness import Server, free_port
from session_test import WORKSPACE_OPENING, Conn, parse_transitions, run

DONE = lambda m: m["type"] == "state" and m["state"] in ("done", "error")


def io_done(op):
    return lambda m: m["type"] == "io_done" and m["op"] == op


def entries(path):
    """Every entry's bytes; the manifest without its time of saving."""
    out = {}
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            if info.compress_type == 93:  # Zstandard: compare the stored bytes
                with open(path, "rb") as f:
                    f.seek(info.header_offset + 26)
                    name_len, extra_len = int.from_bytes(f.read(2), "little"), int.from_bytes(f.read(2), "little")
                    f.seek(info.header_offset + 30 + name_len + extra_len)
                    out[info.filename] = f.read(info.compress_size)
            else:
                data = z.read(info.filename)
                if info.filename == "manifest.json":
                    data = b"\n".join(l for l in data.split(b"\n") if b'"created"' not in l)
                out[info.filename] = data
    return out


class WorkspaceFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"])
        cls.server.wait_stdout_line()
        cls.dir = tempfile.mkdtemp(prefix="quarvel-files-")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    async def captured(self, samples):
        a = await Conn.open(self.port)
        await a.request({"type": "open_workspace", "device": "heron"})
        [await a.json() for _ in WORKSPACE_OPENING]
        await a.request({"type": "start_capture", "samples": samples})
        states = await a.until(DONE)
        self.assertEqual(states[-1]["state"], "done")
        return a

    async def transitions(self, conn, ch, samples, rid):
        await conn.request({"type": "transitions", "id": rid, "channel": ch, "from": 0, "to": samples})
        got_id, entries_ = parse_transitions(await conn.binary())
        self.assertEqual(got_id, rid)
        return entries_

    def test_save_probe_load_and_save_again(self):
        samples = 200000
        path = os.path.join(self.dir, "round.quarv")
        again = os.path.join(self.dir, "again.quarv")

        async def body():
            a = await self.captured(samples)
            await a.request({"type": "save_workspace", "path": path, "ui_state": '{"view": 1}'})
            got = await a.until(io_done("save"))
            self.assertIsNone(got[-1]["error"], got[-1])
            states = [m for m in got if m["type"] == "file_state"]
            self.assertEqual(states[-1], {"type": "file_state", "path": path, "dirty": False, "legacy": False})
            self.assertTrue(any(m["type"] == "io_progress" for m in got))
            original = [await self.transitions(a, ch, samples, 10 + ch) for ch in range(9)]

            await a.request({"type": "probe_file", "id": 5, "path": path})
            info = (await a.until(lambda m: m["type"] == "file_info"))[-1]
            self.assertEqual((info["id"], info["device"], info["device_name"], info["channels"], info["error"]),
                             (5, "heron", "Heron (demo)", 9, None))

            b = await Conn.open(self.port)
            await b.request({"type": "load_workspace", "path": path})
            opening = [await b.json() for _ in WORKSPACE_OPENING]
            self.assertEqual(opening[0]["type"], "hello")
            loaded = await b.until(io_done("load"))
            self.assertIsNone(loaded[-1]["error"], loaded[-1])
            done = [m for m in loaded if m["type"] == "state"]
            self.assertEqual(done[-1]["state"], "done")
            self.assertTrue(any(m["type"] == "ui_state" and m["state"] == '{"view": 1}' for m in loaded))
            for ch in range(9):
                self.assertEqual(await self.transitions(b, ch, samples, 30 + ch), original[ch], ch)

            await b.request({"type": "save_workspace", "path": again})
            self.assertIsNone((await b.until(io_done("save")))[-1]["error"])
            await a.close()
            await b.close()

        run(body())
        self.assertEqual(entries(path), entries(again))
        with zipfile.ZipFile(path) as z:
            names = z.namelist()
        self.assertEqual(names[:2], ["manifest.json", "capture.json"])
        self.assertIn("trs/ch008.bin", names)
        self.assertIn("ui_state.json", names)

    def test_failed_and_cancelled_saves_keep_the_previous_file(self):
        samples = 20000000
        path = os.path.join(self.dir, "keep.quarv")

        async def body():
            a = await self.captured(samples)
            await a.request({"type": "save_workspace", "path": path})
            self.assertIsNone((await a.until(io_done("save")))[-1]["error"])
            with open(path, "rb") as f:
                before = f.read()

            # A save into a folder that does not exist fails; nothing is created.
            missing = os.path.join(self.dir, "no", "such.quarv")
            await a.request({"type": "save_workspace", "path": missing})
            failed = (await a.until(io_done("save")))[-1]
            self.assertIn("No such file", failed["error"] or "")
            self.assertFalse(os.path.exists(os.path.dirname(missing)))

            # A cancel right behind the save stops it before its dumps. On a quiet machine the
            # save can finish before the cancel is read; the cancel then finds nothing to stop, so
            # that try starts again from the file it wrote.
            for attempt in range(5):
                await a.request({"type": "start_capture", "samples": samples})
                await a.until(DONE)
                await a.ws.send('{"type":"save_workspace","path":' + '"' + path + '"}')
                await a.ws.send('{"type":"cancel_io"}')
                cancelled = await a.until(io_done("save"))
                if cancelled[-1]["error"] is not None:
                    break
                with open(path, "rb") as f:
                    before = f.read()
            self.assertEqual(cancelled[-1]["error"], "cancelled")
            self.assertFalse(any(m["type"] == "file_state" and not m["dirty"] for m in cancelled))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), before)
            self.assertFalse(os.path.exists(path + ".tmp"))
            lines = [m["line"] for m in cancelled if m["type"] == "log"]
            self.assertTrue(any(f"save of {path} failed: cancelled" in l for l in lines), lines)

            # The stray cancel is not remembered: the next save completes.
            await a.request({"type": "cancel_io"})
            await a.request({"type": "save_workspace", "path": path})
            self.assertIsNone((await a.until(io_done("save")))[-1]["error"])
            await a.close()

        run(body())
        with zipfile.ZipFile(path) as z:
            self.assertEqual(z.read("manifest.json")[:1], b"{")

    def test_two_saves_to_one_path_leave_a_whole_file(self):
        """Two clients save different captures to one path at once, a few
        times over: both saves succeed, one after the other, and what is on
        disk is always one of them whole; nothing temporary is left."""
        path = os.path.join(self.dir, "race.quarv")

        async def body():
            a = await self.captured(4000000)
            b = await Conn.open(self.port)
            await b.request({"type": "open_workspace", "device": "egret"})
            [await b.json() for _ in WORKSPACE_OPENING]
            await b.request({"type": "start_capture", "samples": 3000000})
            self.assertEqual((await b.until(DONE))[-1]["state"], "done")
            for _ in range(3):
                await a.ws.send(json.dumps({"type": "save_workspace", "path": path}))
                await b.ws.send(json.dumps({"type": "save_workspace", "path": path}))
                for conn in (a, b):
                    self.assertIsNone((await conn.until(io_done("save")))[-1]["error"])
                await a.request({"type": "probe_file", "id": 3, "path": path})
                info = (await a.until(lambda m: m["type"] == "file_info"))[-1]
                self.assertIsNone(info["error"], info)
                self.assertIn(info["device"], ("heron", "egret"))
                with zipfile.ZipFile(path) as z:
                    self.assertIn("trs/ch000.bin", z.namelist())
                self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("race.quarv.")], [])
                # And it loads whole.
                c = await Conn.open(self.port)
                await c.request({"type": "load_workspace", "path": path})
                loaded = await c.until(io_done("load"))
                self.assertIsNone(loaded[-1]["error"], loaded[-1])
                await c.close()
            await a.close()
            await b.close()

        run(body())

    def test_relative_and_folder_targets_are_refused(self):
        async def body():
            a = await self.captured(20000)
            for target, text in (("relative.quarv", "the save path must be absolute"),
                                 (self.dir, "the save path is a folder")):
                await a.request({"type": "save_workspace", "path": target})
                self.assertEqual((await a.until(io_done("save")))[-1]["error"], text)
            self.assertFalse(os.path.exists(os.path.join(os.getcwd(), "relative.quarv")))
            await a.close()

        run(body())

    def test_a_fifo_is_refused_at_once(self):
        fifo = os.path.join(self.dir, "pipe.quarv")
        os.mkfifo(fifo)

        async def body():
            a = await Conn.open(self.port)
            for rid in range(20):
                await a.request({"type": "probe_file", "id": rid, "path": fifo})
                info = (await a.until(lambda m: m["type"] == "file_info"))[-1]
                self.assertEqual(info["error"], "This is not a regular file.")
            await a.request({"type": "load_workspace", "path": fifo})
            done = (await a.until(io_done("load")))[-1]
            self.assertEqual(done["error"], "This is not a regular file.")
            await a.close()

        run(body())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
