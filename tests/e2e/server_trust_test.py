"""What a server trusts and what it tells late clients: a workspace file's
file paths are no grant for the script of a decoder, a pattern generator or
a signal builder, nor for a restored form opened again; a client that attaches
gets every decoder's progress; an unknown device key is answered; a
stopping server closes its connections with 1001 first, for a signal and
for the shutdown request alike."""

import asyncio
import json
import os
import shutil
import signal
import sys
import tempfile
import unittest

import websockets

import server_harness
from server_harness import BACKSTOP, Server, free_port, library_folder, library_server
from session_test import WORKSPACE_OPENING, Conn
from decoder_test import SCRIPTS

DONE = lambda m: m["type"] == "state" and m["state"] in ("done", "error")
DECODED = lambda m: m["type"] == "decode_progress" and m["done"]
STOPPED = "stopped: the work of every workspace has ended and been joined"


def run(coro):
    return asyncio.run(asyncio.wait_for(coro, timeout=BACKSTOP))


def io_done(op):
    return lambda m: m["type"] == "io_done" and m["op"] == op


class Trust(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root, cls.lib = library_folder("quarvel-e2e-trust-", SCRIPTS,
                                           ("file_copy.js", "uart.js", "file_pattern.js", "file_builder.js", "file_form.js"))
        cls.port, cls.server = library_server(cls.lib)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    async def egret(self):
        c = await Conn.open(self.port)
        await c.request({"type": "open_workspace", "device": "egret"})
        opening = [await c.json() for _ in WORKSPACE_OPENING]
        await c.request({"type": "start_capture", "samples": 20000, "sample_rate": 1000000})
        await c.until(DONE)
        # A broadcast may come before the opening: the id is in the message that carries it.
        return c, next(m["workspace_id"] for m in opening if "workspace_id" in m)

    def test_file_paths_of_a_workspace_file_are_not_opened_until_the_user_allows(self):
        work = tempfile.mkdtemp(prefix="files-", dir=self.root)
        mine_in, mine_out = os.path.join(work, "in.txt"), os.path.join(work, "out.txt")
        secret, victim = os.path.join(work, "secret.txt"), os.path.join(work, "victim.txt")
        with open(mine_in, "w") as f:
            f.write("chosen")
        path = os.path.join(work, "sent.quarv")

        async def body():
            c, _ = await self.egret()
            await c.request({"type": "add_decoder", "id": 1, "file_name": "file_copy.js",
                             "values": [{"id": "src", "value": mine_in}, {"id": "dst", "value": mine_out},
                                        {"id": "direct", "value": ""}]})
            await c.until(DECODED)
            with open(mine_out) as f:
                self.assertEqual(f.read(), "CHOSEN")  # chosen in this session: used
            # The file someone sends: its decoder points at other paths (written
            # where they did not exist yet, so they are made afresh below).
            await c.request({"type": "add_decoder", "id": 2, "file_name": "file_copy.js",
                             "values": [{"id": "src", "value": secret}, {"id": "dst", "value": victim},
                                        {"id": "direct", "value": ""}]})
            await c.until(lambda m: m["type"] == "add_decoder_result")
            await c.drain(1.0)
            await c.request({"type": "save_workspace", "path": path})
            self.assertIsNone((await c.until(io_done("save")))[-1]["error"])
            await c.close()
            os.remove(mine_out)
            with open(secret, "w") as f:
                f.write("not yours")
            with open(victim, "w") as f:
                f.write("keep me")

            control = await Conn.open(self.port)
            b = await Conn.open(self.port)
            await b.request({"type": "load_workspace", "path": path})
            [await b.json() for _ in WORKSPACE_OPENING]
            seen = await b.until(io_done("load"))
            self.assertIsNone(seen[-1]["error"], seen[-1])
            # A decoder may finish before the load's end is told.
            done = {m["instance_id"] for m in seen if DECODED(m)}
            while len(done) < 2:
                got = await b.until(DECODED)
                seen += got
                done |= {m["instance_id"] for m in got if DECODED(m)}
            seen += await b.drain(0.5)
            with open(victim) as f:
                self.assertEqual(f.read(), "keep me")
            self.assertFalse(os.path.exists(mine_out))
            logs = [m["line"] for m in seen if m["type"] == "log"]
            self.assertEqual(len([l for l in logs if "restored from the file are not used until they are chosen again"
                                  in l and "src, dst" in l]), 2, logs)
            self.assertTrue(any("holds a path restored from a workspace file" in l for l in logs), logs)
            # The page's file-access question is asked, with a path the file chose.
            asks = [m for m in await control.until(lambda m: m["type"] == "script_file_access_request")
                    if m["type"] == "script_file_access_request"]
            self.assertEqual(asks[-1]["file_name"], "file_copy.js")
            self.assertIn(asks[-1]["path"], (mine_in, secret))
            # Allowed there, the decoders run again and the paths are used.
            await control.request({"type": "set_script_file_access", "id": 3, "file_name": "file_copy.js",
                                   "enabled": True})
            await control.answer("script_op_result", 3)
            done = set()
            while len(done) < 2:
                done |= {m["instance_id"] for m in await b.until(DECODED) if DECODED(m)}
            with open(victim) as f:
                self.assertEqual(f.read(), "NOT YOURS")
            with open(mine_out) as f:
                self.assertEqual(f.read(), "CHOSEN")
            await control.request({"type": "set_script_file_access", "id": 4, "file_name": "file_copy.js",
                                   "enabled": False})
            await control.answer("script_op_result", 4)
            await b.close()
            await control.close()

        run(body())

    def test_restored_pattern_builder_and_form_paths_wait_for_the_settings_to_be_submitted(self):
        work = tempfile.mkdtemp(prefix="held-", dir=self.root)
        kinds = ("pattern", "builder", "form")
        secret = {k: os.path.join(work, f"{k}-secret.txt") for k in kinds}
        victim = {k: os.path.join(work, f"{k}-victim.txt") for k in kinds}
        values = {k: [{"id": "src", "value": secret[k]}, {"id": "dst", "value": victim[k]}] for k in kinds}
        path = os.path.join(work, "sent.quarv")

        def victim_text(k):
            with open(victim[k]) as f:
                return f.read()

        async def preview(c):
            await c.request({"type": "preview_pattern"})
            shown = await c.until(lambda m: m["type"] == "pattern_preview" and m["status"] != "started")
            self.assertEqual(shown[-1]["status"], "done", shown[-1])
            return shown

        async def built(c):
            """A run of the builder, from its start to its end."""
            got = await c.until(lambda m: m["type"] == "generation" and any(b["status"] == "building"
                                                                            for b in m["builders"]))
            return got + await c.until(lambda m: m["type"] == "generation" and m["builders"]
                                       and all(b["status"] != "building" for b in m["builders"]))

        async def body():
            # The file someone sends, made where its paths did not exist yet.
            c, _ = await self.egret()
            await c.request({"type": "add_pattern", "id": 1, "file_name": "file_pattern.js", "values": values["pattern"]})
            self.assertIsNone((await c.answer("add_pattern_result", 1))["error"])
            await c.request({"type": "set_generation_layout", "samples": 2000, "sample_rate": 1000000})
            await c.request({"type": "add_builder", "id": 2, "file_name": "file_builder.js", "values": values["builder"]})
            self.assertIsNone((await c.answer("add_builder_result", 2))["error"])
            await built(c)
            await c.request({"type": "add_decoder", "id": 3, "file_name": "file_form.js", "values": values["form"]})
            self.assertIsNone((await c.answer("add_decoder_result", 3))["error"])
            await c.request({"type": "save_workspace", "path": path})
            self.assertIsNone((await c.until(io_done("save")))[-1]["error"])
            await c.close()
            for k in kinds:
                with open(secret[k], "w") as f:
                    f.write("not yours")
                with open(victim[k], "w") as f:
                    f.write("keep me")

            b = await Conn.open(self.port)
            await b.request({"type": "load_workspace", "path": path})
            seen = await b.until(io_done("load"))
            self.assertIsNone(seen[-1]["error"], seen[-1])
            [builder] = [m for m in seen if m["type"] == "generation"][-1]["builders"]
            [decoder] = [m for m in seen if m["type"] == "decoders"][-1]["decoders"]
            # Run as restored: the pattern previewed, the builder rebuilt, the form opened again.
            seen += await preview(b)
            await b.request({"type": "rebuild_builder", "instance_id": builder["instance_id"]})
            seen += await built(b)
            await b.request({"type": "decoder_config", "id": 4, "instance_id": decoder["instance_id"]})
            stored = await b.answer("script_gui", 4)
            shown = [{"id": i["id"], "value": i["value"]} for i in stored["items"]]
            self.assertEqual(shown[:2], values["form"])
            # On to its second page: the first is evaluated with what it shows.
            await b.request({"type": "script_gui", "id": 5, "file_name": "file_form.js", "page": 1, "values": shown})
            self.assertEqual((await b.answer("script_gui", 5))["page"], 1)
            seen += await b.drain(0.5)
            for k in kinds:
                self.assertEqual(victim_text(k), "keep me", k)
            logs = [m["line"] for m in seen if m["type"] == "log"]
            for what, settings in (('pattern generator "file_pattern.js"', "pattern generator's"),
                                   ('builder "file_builder.js"', "builder's"),
                                   ('decoder "file_form.js"', "decoder's")):
                line = (f"{what}: the file paths of src, dst restored from the file are not used until they are "
                        f"chosen again in the {settings} settings or the script is allowed file system access")
                self.assertEqual(len([l for l in logs if l.endswith(line)]), 1, (line, logs))

            # Submitted in their settings, the same paths are the user's.
            await b.request({"type": "update_pattern", "id": 6, "values": values["pattern"]})
            self.assertIsNone((await b.answer("add_pattern_result", 6))["error"])
            await preview(b)
            self.assertEqual(victim_text("pattern"), "NOT YOURS")
            await b.request({"type": "update_builder", "id": 7, "instance_id": builder["instance_id"],
                             "values": values["builder"]})
            self.assertIsNone((await b.answer("add_builder_result", 7))["error"])
            await built(b)
            self.assertEqual(victim_text("builder"), "NOT YOURS")
            await b.request({"type": "update_decoder", "id": 8, "instance_id": decoder["instance_id"],
                             "values": values["form"]})
            got = await b.until(lambda m: m["type"] == "add_decoder_result" and m["id"] == 8)
            self.assertIsNone(got[-1]["error"])
            # Its run evaluates the form again: read once that has ended.
            ran = lambda m: DECODED(m) and m["instance_id"] == decoder["instance_id"]
            if not any(ran(m) for m in got):
                await b.until(ran)
            self.assertEqual(victim_text("form"), "NOT YOURS")
            await b.close()

        run(body())

    def test_a_client_that_attaches_gets_every_decoders_progress(self):
        async def body():
            a, wid = await self.egret()
            for k in range(3):
                await a.request({"type": "add_decoder", "id": 10 + k, "file_name": "uart.js",
                                 "values": [{"id": "ch", "value": str(k)}, {"id": "baud", "value": "115200"}]})
            done = set()
            while len(done) < 3:
                done |= {m["instance_id"] for m in await a.until(DECODED) if DECODED(m)}
            b = await Conn.open(self.port)
            await b.request({"type": "open_workspace", "attach": wid})
            opening = [await b.json() for _ in range(len(WORKSPACE_OPENING) + 3)]
            types = [m["type"] for m in opening]
            self.assertEqual(types[:3], ["hello", "capture_config", "decoders"])
            progress = [m for m in opening if m["type"] == "decode_progress"]
            self.assertEqual(types[3:6], ["decode_progress"] * 3, types)
            self.assertEqual({m["instance_id"] for m in progress}, done)
            for m in progress:
                self.assertEqual((m["progress"], m["done"]), (100, True), m)
            self.assertEqual(types[6:], WORKSPACE_OPENING[3:])
            await a.close()
            await b.close()

        run(body())

    def test_an_unknown_device_key_is_answered(self):
        async def body():
            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "device": "no-such-device"})
            self.assertEqual(await c.json(), {"type": "workspace_closed", "workspace_id": 0})
            await c.close()

        run(body())


class Stopping(unittest.TestCase):
    def stop_and_watch(self, stop):
        port = free_port()
        server = Server(["--listen", f"127.0.0.1:{port}"])
        server.wait_stdout_line()
        codes = []

        async def body():
            clients = []
            for device in ("heron", "egret"):
                c = await Conn.open(port)
                await c.request({"type": "open_workspace", "device": device})
                [await c.json() for _ in WORKSPACE_OPENING]
                clients.append(c)
            idle = await Conn.open(port)  # no workspace
            clients.append(idle)
            await clients[0].request({"type": "start_capture", "samples": 400000000})
            await clients[0].until(lambda m: m["type"] == "state" and m["state"] == "sampling")
            await stop(server, clients[1])
            for c in clients:
                try:
                    while True:
                        await c.recv()
                except websockets.exceptions.ConnectionClosed as e:
                    codes.append((e.rcvd.code, e.rcvd.reason) if e.rcvd else None)

        try:
            run(body())
            self.assertEqual(server.wait_exit(), 0)
        finally:
            server.stop()
        self.assertEqual(codes, [(1001, "going away")] * 3)
        lines = server.stderr()
        self.assertIn(STOPPED, lines)
        orphaned = [i for i, line in enumerate(lines) if " orphaned (device " in line]
        self.assertEqual(len(orphaned), 2, lines)
        self.assertLess(max(orphaned), lines.index(STOPPED))
        return lines

    def test_sigterm_closes_every_connection_with_going_away_first(self):
        async def stop(server, _):
            server.proc.send_signal(signal.SIGTERM)
        lines = self.stop_and_watch(stop)
        self.assertLess(lines.index("SIGTERM received: stopping"), lines.index(STOPPED))

    def test_the_shutdown_request_takes_the_same_orderly_path(self):
        async def stop(_, client):
            await client.request({"type": "shutdown"})
        lines = self.stop_and_watch(stop)
        self.assertLess(lines.index("shutdown requested by a client"), lines.index(STOPPED))
        # The capture was stopped and followed to its end before the work was joined.
        done = [i for i, line in enumerate(lines) if "capture done [heron]" in line]
        self.assertTrue(done, lines)
        self.assertLess(done[0], lines.index(STOPPED))


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
