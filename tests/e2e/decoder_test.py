"""A decoder over a real server: the UART test script added to a finished
demo capture decodes it, ends with one done progress, and its
items, hex bytes and packets page, search and export to CSV that Python's
csv module reads back."""

import asyncio
import csv
import io
import os
import struct
import sys
import tempfile
import time
import unittest

import server_harness
from server_harness import QUIET, Server, free_port
from session_test import Conn, capture_moves, decode_moves, io_moves

WORKSPACE_OPENING = 9
MAGIC = 0x51564C36
SAMPLES = 200000
RATE = 250000000
SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts")


def run(coro):
    """Runs a test body whose every wait is bounded by itself: the captures and
    decodes for as long as they move, so a loaded machine is slower, not wrong."""
    return asyncio.run(coro)


async def captured_egret(port):
    """A client on an Egret workspace whose capture of SAMPLES has ended."""
    c = await Conn.open(port)
    await c.request({"type": "open_workspace", "device": "egret"})
    for _ in range(WORKSPACE_OPENING):
        await c.recv()
    await c.request({"type": "start_capture", "samples": SAMPLES, "sample_rate": RATE})
    await c.until_moving(lambda m: m["type"] == "state" and m["state"] == "done", capture_moves())
    return c


class Decoder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"], env={"QUARVEL_SCRIPTS_DIR": os.path.abspath(SCRIPTS)})
        cls.server.wait_stdout_line()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_uart_decoder_decodes_while_captured_pages_searches_and_exports(self):
        async def body():
            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "device": "egret"})
            for _ in range(WORKSPACE_OPENING):
                await c.recv()
            await c.request({"type": "start_capture", "samples": SAMPLES, "sample_rate": RATE})
            # Added while the capture records: it decodes the data as it arrives.
            await c.request({"type": "add_decoder", "id": 1, "file_name": "uart.js",
                             "values": [{"id": "ch", "value": "0"}, {"id": "baud", "value": "115200"}]})
            capture_done = lambda m: m["type"] == "state" and m["state"] == "done"
            decode_done = lambda m: m["type"] == "decode_progress" and m["done"]
            seen = []
            seen += await c.until_moving(capture_done, capture_moves())
            result = next(m for m in seen if m["type"] == "add_decoder_result")
            self.assertEqual(result, {"type": "add_decoder_result", "id": 1, "error": None, "instance_name": "uart.js"})
            live = [m for m in seen if m["type"] == "decode_progress"]
            self.assertTrue(live, "no progress while the capture recorded")
            self.assertFalse(live[0]["done"])
            if not any(decode_done(m) for m in seen):
                seen += await c.until_moving(decode_done, decode_moves())
            seen += await c.drain(1.0)
            done = [m for m in seen if decode_done(m)]
            self.assertEqual(len(done), 1, done)
            [inst] = [m for m in seen if m["type"] == "decoders"][-1]["decoders"]
            iid = inst["instance_id"]
            self.assertEqual(inst["file_name"], "uart.js")
            self.assertEqual(done[0]["instance_id"], iid)
            self.assertEqual(done[0]["progress"], 100)
            items = done[0]["items"]
            self.assertGreater(items, 0)

            await c.request({"type": "items_page", "id": 5, "offset": 0, "count": 5000})
            page = (await c.until(lambda m: m["type"] == "item_rows"))[-1]
            self.assertEqual((page["id"], page["total"], len(page["items"])), (5, items, min(items, 2048)))
            rows = page["items"]
            self.assertEqual([r["start"] for r in rows], sorted(r["start"] for r in rows))
            for r in rows:
                self.assertEqual((r["instance_id"], r["channel"]), (iid, 0))
                self.assertRegex(r["content"], r"^0x[0-9A-F]{2}$")
                self.assertEqual(r["end"] - r["start"], round(10 * RATE / 115200))
                self.assertIn(r["emphasis"], (0, 3))
            # No item twice: the decoder always moves on.
            self.assertEqual(len(set(r["start"] for r in rows)), len(rows))

            # The items of a window up to the second item's start: the first one.
            to = rows[1]["start"] if len(rows) > 1 else rows[0]["end"] + 1
            await c.request({"type": "items", "id": 6, "instance_id": iid, "from": 0, "to": to, "min_len": 0})
            frame = await c.binary()
            magic, rid, n = struct.unpack_from("<III", frame, 0)
            self.assertEqual((magic, rid, n), (MAGIC, 6, sum(1 for r in rows if r["start"] < to)))

            # One hex byte per item, with the item's range and value.
            await c.request({"type": "hex_page_merged", "id": 7, "offset": 0, "count": 5000})
            hexrows = (await c.until(lambda m: m["type"] == "hex_rows"))[-1]
            self.assertEqual((hexrows["id"], hexrows["total"]), (7, items))
            self.assertEqual([(b["channel"], b["start"], b["end"], b["byte"]) for b in hexrows["bytes"]],
                             [(0, r["start"], r["end"], int(r["content"], 16)) for r in rows])
            await c.request({"type": "hex_page", "id": 8, "instance_id": iid, "offset": 0, "count": 10})
            frame = await c.binary()
            magic, rid, gen, total, n = struct.unpack_from("<IIIII", frame, 0)
            self.assertEqual((magic, rid, total, n), (MAGIC, 8, items, min(items, 10)))
            self.assertEqual(len(frame), 20 + 19 * n)
            for i in range(n):
                channel, value, start, end = struct.unpack_from("<HBqq", frame, 20 + 19 * i)
                self.assertEqual((channel, start, end, value), (0, rows[i]["start"], rows[i]["end"], int(rows[i]["content"], 16)))
            last = hexrows["bytes"][-1]["byte"]
            first_at = next(i for i, b in enumerate(hexrows["bytes"]) if b["byte"] == last)
            values = [b["byte"] for b in hexrows["bytes"]]
            last = values[-1]
            at = [i for i, v in enumerate(values) if v == last]
            # Forwards from past the end wraps to the first match.
            for rid, start in ((9, 0), (10, items)):
                await c.request({"type": "hex_find", "id": rid, "pattern": [last], "from": start})
                match = (await c.until(lambda m: m["type"] == "hex_match"))[-1]
                self.assertEqual((match["id"], match["index"], match["ordinal"], match["count"]), (rid, at[0], 1, len(at)))
            await c.request({"type": "hex_find", "id": 13, "pattern": values + [0], "from": 0})
            match = (await c.until(lambda m: m["type"] == "hex_match"))[-1]
            self.assertEqual((match["id"], match.get("index"), match["ordinal"], match["count"]), (13, None, 0, 0))

            # The test decoder writes no packets: empty pages, well formed.
            await c.request({"type": "packet_groups", "id": 11})
            groups = (await c.until(lambda m: m["type"] == "packet_groups"))[-1]
            self.assertEqual(groups, {"type": "packet_groups", "id": 11, "total": 0, "groups": []})
            await c.request({"type": "packet_page", "id": 12, "instance_id": iid, "offset": 0, "count": 10})
            packets = (await c.until(lambda m: m["type"] == "packets"))[-1]
            self.assertEqual(packets, {"type": "packets", "id": 12, "total": 0, "packets": []})

            with tempfile.TemporaryDirectory() as d:
                target = os.path.join(d, "items.csv")
                await c.request({"type": "export_csv", "path": target,
                                 "options": {"source": "raw", "channels": [], "instances": [iid],
                                             "separator": ",", "decimal_comma": False}})
                io_done = (await c.until(lambda m: m["type"] == "io_done", io_moves()))[-1]
                self.assertEqual(io_done, {"type": "io_done", "op": "export", "path": target, "error": None})
                with open(target, "rb") as f:
                    raw = f.read()
                self.assertFalse(raw.startswith(b"\xef\xbb\xbf"))
                self.assertTrue(raw.endswith(b"\r\n"))
                self.assertEqual(raw.count(b"\r\n"), raw.count(b"\n"))
                table = list(csv.reader(io.StringIO(raw.decode("utf-8"), newline="")))
                self.assertEqual(table[0], ["Time", inst["name"]])
                self.assertEqual(table[1:], [[f"{r['start'] / RATE:.9f}", r["content"]] for r in rows])

            await c.request({"type": "remove_decoder", "instance_id": iid})
            gone = (await c.until(lambda m: m["type"] == "decoders"
                                  and iid not in [d["instance_id"] for d in m["decoders"]]))[-1]
            self.assertEqual(gone["decoders"], [])

        run(body())

    def test_packets_page_group_filter_and_export(self):
        """uart_packets.js groups the UART bytes into bursts: one root packet
        per burst, the later bytes its children."""
        async def body():
            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "device": "egret"})
            for _ in range(WORKSPACE_OPENING):
                await c.recv()
            await c.request({"type": "start_capture", "samples": 10 * SAMPLES, "sample_rate": RATE})
            await c.until_moving(lambda m: m["type"] == "state" and m["state"] == "done", capture_moves())
            values = [{"id": "ch", "value": "0"}, {"id": "baud", "value": "115200"}]
            await c.request({"type": "add_decoder", "id": 21, "file_name": "uart.js", "values": values})
            await c.request({"type": "add_decoder", "id": 22, "file_name": "uart_packets.js", "values": values})
            seen = await c.until(lambda m: m["type"] == "add_decoder_result" and m["id"] == 22)
            # The instance takes its name from the script's header.
            self.assertEqual(seen[-1], {"type": "add_decoder_result", "id": 22, "error": None,
                                        "instance_name": "UART bursts"})
            finished = set()

            def both_done(m):
                if m["type"] == "decode_progress" and m["done"]:
                    finished.add(m["instance_id"])
                return len(finished) == 2

            # Either may have ended while the second one was being added.
            if not any([both_done(m) for m in seen]):
                seen += await c.until_moving(both_done, decode_moves())

            def lists_both(m):
                return m["type"] == "decoders" and len(m["decoders"]) == 2

            # The list that names the second decoder may still be on its way.
            if not any(lists_both(m) for m in seen):
                seen += await c.until(lists_both)
            decoders = [m for m in seen if lists_both(m)][-1]["decoders"]
            by_file = {d["file_name"]: d for d in decoders}
            self.assertEqual(by_file["uart_packets.js"]["name"], "UART bursts")
            uart, pid = by_file["uart.js"]["instance_id"], by_file["uart_packets.js"]["instance_id"]

            await c.request({"type": "items_page", "id": 23, "offset": 0, "count": 2048})
            rows = [r for r in (await c.until(lambda m: m["type"] == "item_rows"))[-1]["items"]
                    if r["instance_id"] == uart]
            self.assertTrue(rows)

            # What the script makes of the UART bytes, as packet rows.
            groups, last_end = [], None
            for r in rows:
                if last_end is None or r["start"] - last_end > 2 * (r["end"] - r["start"]):
                    groups.append([])
                groups[-1].append(r)
                last_end = r["end"]
            head, data = ("#FF66CC", "#FF99CC"), ("#33FFFF", "#99FFFF")

            def packet_rows(group):
                out = []
                for k, r in enumerate(group):
                    colors = head if k == 0 else data
                    end = max(x["end"] for x in group) if k == 0 else r["end"]
                    out.append({"instance_id": pid, "root": k == 0, "channel": 0, "start": r["start"], "end": end,
                                "title": "Burst" if k == 0 else "Byte", "content": r["content"],
                                "title_bg": colors[0], "content_bg": colors[1]})
                return out

            every = [p for g in groups for p in packet_rows(g)]
            await c.request({"type": "packet_groups", "id": 24})
            got = (await c.until(lambda m: m["type"] == "packet_groups"))[-1]
            self.assertEqual(got, {"type": "packet_groups", "id": 24, "total": len(every),
                                   "groups": [{"instance_id": pid, "start": g[0]["start"], "children": len(g) - 1}
                                              for g in groups]})
            for rid, offset, count in ((25, 0, 4096), (26, 1, 2), (27, len(every), 5)):
                await c.request({"type": "packet_page", "id": rid, "offset": offset, "count": count})
                got = (await c.until(lambda m: m["type"] == "packets"))[-1]
                self.assertEqual(got, {"type": "packets", "id": rid, "total": len(every),
                                       "packets": every[offset:offset + count]})

            # A burst of pages, as a fast scroll sends them: every request is
            # answered once, with its page or, when a newer page superseded it
            # before it ran, with its empty page; the last one always with its page.
            burst = list(range(100, 140))
            for rid in burst:
                await c.request({"type": "packet_page", "id": rid, "offset": rid - 100, "count": 50})
            answers = {}

            def all_answered(m):
                if m["type"] == "packets":
                    self.assertNotIn(m["id"], answers)
                    answers[m["id"]] = m
                return len(answers) == len(burst)

            await c.until(all_answered, lambda m: m["type"] == "packets")
            for rid in burst:
                page = {"type": "packets", "id": rid, "total": len(every), "packets": every[rid - 100:rid - 50]}
                empty = {"type": "packets", "id": rid, "total": 0, "packets": []}
                self.assertIn(answers[rid], (page, empty) if rid != burst[-1] else (page,))

            # "byte" (any case) passes only the children: a burst of one byte
            # drops out, the others keep their root.
            bursts = [g for g in groups if len(g) > 1]
            taken = [p for g in bursts for p in packet_rows(g)]
            await c.request({"type": "packet_page", "id": 28, "offset": 0, "count": 4096, "filter": {"title": "BYTE"}})
            got = (await c.until(lambda m: m["type"] == "packets"))[-1]
            self.assertEqual(got, {"type": "packets", "id": 28, "total": len(taken), "packets": taken})
            await c.request({"type": "packet_groups", "id": 29, "filter": {"title": "byte", "sources": [pid]}})
            got = (await c.until(lambda m: m["type"] == "packet_groups"))[-1]
            self.assertEqual(got["groups"], [{"instance_id": pid, "start": g[0]["start"], "children": len(g) - 1}
                                             for g in bursts])
            await c.request({"type": "packet_groups", "id": 30, "filter": {"sources": [uart]}})
            got = (await c.until(lambda m: m["type"] == "packet_groups"))[-1]
            self.assertEqual(got, {"type": "packet_groups", "id": 30, "total": 0, "groups": []})

            with tempfile.TemporaryDirectory() as d:
                target = os.path.join(d, "packets.csv")
                await c.request({"type": "export_csv", "path": target,
                                 "options": {"source": "packets", "channels": [], "instances": [pid],
                                             "separator": ";", "decimal_comma": True}})
                io_done = (await c.until(lambda m: m["type"] == "io_done", io_moves()))[-1]
                self.assertEqual(io_done, {"type": "io_done", "op": "export", "path": target, "error": None})
                with open(target, "rb") as f:
                    table = list(csv.reader(io.StringIO(f.read().decode("utf-8"), newline=""), delimiter=";"))
                self.assertEqual(table[0], ["Time", "UART bursts", "DATA"])
                self.assertEqual(table[1:], [[f"{p['start'] / RATE:.9f}".replace(".", ","), p["title"], p["content"]]
                                             for p in every])

        run(body())

    def test_restored_and_duplicated_decoders_decode(self):
        async def body():
            values = [{"id": "ch", "value": "0"}, {"id": "baud", "value": "115200"}]
            decode_done = lambda m: m["type"] == "decode_progress" and m["done"]
            c = await captured_egret(self.port)
            await c.request({"type": "add_decoder", "id": 40, "file_name": "uart.js", "values": values})
            items = (await c.until_moving(decode_done, decode_moves()))[-1]["items"]
            self.assertGreater(items, 0)

            await c.request({"type": "duplicate_workspace", "id": 41})
            copy_id = (await c.until(lambda m: m["type"] == "workspace_duplicated"))[-1]["workspace_id"]
            # Its decoder may be done before a client attaches: its items tell.
            async def decoded(conn, rid):
                deadline = time.monotonic() + QUIET
                while time.monotonic() < deadline:
                    await conn.request({"type": "items_page", "id": rid, "offset": 0, "count": 10})
                    page = (await conn.until(lambda m: m["type"] == "item_rows" and m["id"] == rid))[-1]
                    if page["total"] == items:
                        return page["total"]
                    await asyncio.sleep(0.2)
                return page["total"]

            d = await Conn.open(self.port)
            await d.request({"type": "open_workspace", "attach": copy_id})
            self.assertEqual(await decoded(d, 43), items)

            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "uart.quarv")
                await c.request({"type": "save_workspace", "path": path})
                saved = (await c.until(lambda m: m["type"] == "io_done" and m["op"] == "save"))[-1]
                self.assertIsNone(saved["error"])
                b = await Conn.open(self.port)
                await b.request({"type": "load_workspace", "path": path})
                self.assertIsNone((await b.until(lambda m: m["type"] == "io_done" and m["op"] == "load"))[-1]["error"])
                self.assertEqual(await decoded(b, 42), items)
                for conn in (b, c, d):
                    await conn.close()

        run(body())

    def test_a_missing_script_is_an_answer(self):
        async def body():
            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "device": "egret"})
            for _ in range(WORKSPACE_OPENING):
                await c.recv()
            await c.request({"type": "add_decoder", "id": 3, "file_name": "../uart.js", "values": []})
            r = (await c.until(lambda m: m["type"] == "add_decoder_result"))[-1]
            self.assertEqual(r, {"type": "add_decoder_result", "id": 3,
                                 "error": "invalid script file name \"../uart.js\"", "instance_name": None})
            await c.request({"type": "decoder_config", "id": 4, "instance_id": 99})
            g = (await c.until(lambda m: m["type"] == "script_gui"))[-1]
            self.assertEqual(g["error"], "decoder instance not found")

        run(body())


class HostileScripts(unittest.TestCase):
    """Each kind of hostile decoder is stopped, by the user or by its own
    failure, while the server goes on serving another client."""

    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"],
                            env={"QUARVEL_SCRIPTS_DIR": os.path.abspath(SCRIPTS), "QUARVEL_SCRIPT_MEMORY_MB": "256"})
        cls.server.wait_stdout_line()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    async def other_client_is_served(self):
        # Each wait is bounded by the connection's own quiet time: a server stuck in the script fails it.
        other = await Conn.open(self.port)
        await other.request({"type": "open_workspace", "device": "egret"})
        for _ in range(WORKSPACE_OPENING):
            await other.recv()
        await other.ws.close()

    def test_each_kind_is_stopped_and_the_server_serves_on(self):
        # (script, what ends it: "stop" from the user, or the failure's log text)
        kinds = [("hostile_loop.js", "stop"), ("hostile_regexp.js", "stop"), ("hostile_output.js", "stop"),
                 ("hostile_memory.js", "out of memory"), ("hostile_recursion.js", "stack overflow")]

        async def body():
            c = await captured_egret(self.port)
            for n, (name, ends) in enumerate(kinds):
                with self.subTest(script=name):
                    await c.request({"type": "add_decoder", "id": 30 + n, "file_name": name, "values": []})
                    seen = await c.until(lambda m: m["type"] == "add_decoder_result")
                    self.assertIsNone(seen[-1]["error"])
                    iid = n + 1
                    await asyncio.sleep(0.5)
                    await self.other_client_is_served()
                    if ends == "stop":
                        await c.request({"type": "stop_decoder", "instance_id": iid})
                        seen = await c.until(lambda m: m["type"] == "decode_progress" and m["done"]
                                             and m["instance_id"] == iid)
                    else:
                        prefix = f"decoder [{name}]: [error] run failed: {ends}"
                        seen = await c.until(lambda m: m["type"] == "log" and prefix in m["line"])
                    await self.other_client_is_served()
                    await c.request({"type": "remove_decoder", "instance_id": iid})
                    await c.until(lambda m: m["type"] == "decoders" and all(
                        d["instance_id"] != iid for d in m["decoders"]))

        run(body())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
