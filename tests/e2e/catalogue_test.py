"""The program's own script catalogue over a real server, with no network and
no list address set: a fresh data folder gets the catalogue's scripts on its
first run, the online list offers them, and the catalogue's UART decoder
decodes a demo capture into items and hex bytes."""

import asyncio
import os
import sys
import time
import unittest

import server_harness
from server_harness import Server, free_port
from server_harness import BACKSTOP, QUIET
from session_test import Conn, capture_moves, decode_moves

WORKSPACE_OPENING = 9
SAMPLES = 200000
RATE = 250000000


def run(coro):
    return asyncio.run(asyncio.wait_for(coro, timeout=BACKSTOP))


class Catalogue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for k in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                  "QUARVEL_SCRIPTS_DIR"):
            os.environ.pop(k, None)
        cls.port = free_port()
        # An empty address is no address: the built-in one, the shipped catalogue.
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"], env={"QUARVEL_SCRIPTS_URL": ""})
        cls.server.wait_stdout_line()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_first_run_installs_the_catalogue_and_its_uart_decodes(self):
        async def body():
            deadline = time.monotonic() + QUIET
            listed = {}
            while time.monotonic() < deadline:
                c = await Conn.open(self.port)
                [scripts] = [m for m in c.opening if m["type"] == "scripts"]
                listed = {s["file_name"]: s for s in scripts["scripts"]}
                if {"uart.js", "spi.js", "i2c.js"} <= listed.keys():
                    break
                await c.ws.close()
                await asyncio.sleep(0.2)
            for name, shown, version in (("uart.js", "UART", "1.1"), ("spi.js", "SPI", "1.1"), ("i2c.js", "I2C", "1.2")):
                s = listed[name]
                self.assertEqual((s["name"], s["version"]), (shown, version))
                self.assertTrue(s["origin_url"].startswith("file:///"), s["origin_url"])
                self.assertTrue(s["origin_url"].endswith("/catalogue/" + name), s["origin_url"])
                self.assertFalse(s["modified"])

            await c.request({"type": "online_scripts", "id": 3, "refresh": True})
            online = await c.answer("online_scripts", 3)
            self.assertIsNone(online["error"])
            self.assertTrue({"UART", "SPI", "I2C"} <= {e["name"] for e in online["scripts"]}, online)

            await c.request({"type": "open_workspace", "device": "egret"})
            for _ in range(WORKSPACE_OPENING):
                await c.recv()
            await c.request({"type": "start_capture", "samples": SAMPLES, "sample_rate": RATE})
            await c.until(lambda m: m["type"] == "state" and m["state"] == "done", capture_moves())
            await c.request({"type": "add_decoder", "id": 1, "file_name": "uart.js",
                             "values": [{"id": "ch", "value": "0"}, {"id": "baud", "value": "115200"}]})
            seen = await c.until(lambda m: m["type"] == "decode_progress" and m["done"], decode_moves())
            result = next(m for m in seen if m["type"] == "add_decoder_result")
            self.assertIsNone(result["error"])
            items = [m for m in seen if m["type"] == "decode_progress" and m["done"]][-1]["items"]
            self.assertGreater(items, 0)

            await c.request({"type": "items_page", "id": 5, "offset": 0, "count": 5000})
            rows = (await c.until(lambda m: m["type"] == "item_rows"))[-1]["items"]
            await c.request({"type": "hex_page_merged", "id": 7, "offset": 0, "count": 5000})
            hexrows = (await c.until(lambda m: m["type"] == "hex_rows"))[-1]
            self.assertEqual(hexrows["total"], items)
            self.assertEqual([b["byte"] for b in hexrows["bytes"]], [int(r["content"][2:4], 16) for r in rows])
            # The demo line toggles at random: frames with framing errors are marked, not dropped.
            self.assertTrue(all(r["emphasis"] in (0, 3) for r in rows))
            await c.ws.close()

        run(body())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
