"""All script runs of a server share one memory budget, decoded output
included: a decoder that floods its output and memory-hungry decoders each
end with "out of memory" while the server's resident memory stays within the
budget, and once they are removed the server decodes on."""

import asyncio
import os
import sys
import threading
import time
import unittest

import server_harness
from server_harness import BACKSTOP, Server, free_port
from decoder_test import SCRIPTS, captured_egret
from session_test import decode_moves

BUDGET_MB = 160  # what all runs together may take
RUN_MB = 96  # one run's own limit
# Beyond the budget: the engine's and the allocator's own bookkeeping, and
# memory a run freed that the allocator has not handed back yet.
SLACK_MB = 96
HUNGRY = 3


def run(coro):
    return asyncio.run(asyncio.wait_for(coro, timeout=BACKSTOP))


def rss_mb(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


class PeakRss:
    """Samples a process's resident memory every 20 ms while it is running."""

    def __init__(self, pid):
        self.pid, self.peak, self._stop = pid, 0.0, threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)

    def _sample(self):
        while not self._stop.is_set():
            self.peak = max(self.peak, rss_mb(self.pid))
            self._stop.wait(0.02)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(timeout=5)


class ScriptBudget(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"],
                            env={"QUARVEL_SCRIPTS_DIR": os.path.abspath(SCRIPTS),
                                 "QUARVEL_SCRIPTS_MEMORY_MB": str(BUDGET_MB),
                                 "QUARVEL_SCRIPT_MEMORY_MB": str(RUN_MB)})
        cls.server.wait_stdout_line()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_output_and_heaps_stay_within_the_budget_and_the_server_decodes_on(self):
        pid = self.server.proc.pid

        def failed(name):
            return lambda m: m["type"] == "log" and f"decoder [{name}]: [error] " in m["line"]

        def refused(ids):
            # An add whose settings form finds no room in the budget is refused.
            return lambda m: m["type"] == "add_decoder_result" and m["id"] in ids and m["error"]

        def text(m):
            return m["error"] if m["type"] == "add_decoder_result" else m["line"]

        async def body():
            c = await captured_egret(self.port)
            moves = decode_moves()
            base = rss_mb(pid)
            with PeakRss(pid) as rss:
                # The flood's output and the hungry heaps compete for the
                # budget; every run ends with the engine's out-of-memory
                # error (a hungry one may find no room to start at all).
                await c.request({"type": "add_decoder", "id": 1, "file_name": "hostile_output.js", "values": []})
                await asyncio.sleep(0.3)
                for n in range(HUNGRY):
                    await c.request({"type": "add_decoder", "id": 2 + n, "file_name": "hostile_memory.js",
                                     "values": []})
                ended = lambda m: (failed("hostile_output.js")(m) or failed("hostile_memory.js")(m)
                                   or refused(range(2, 2 + HUNGRY))(m))
                lines = {}
                while len(lines) < HUNGRY + 1:
                    seen = await c.until_moving(ended, moves)
                    lines[len(lines)] = text(seen[-1])
            for line in lines.values():
                self.assertTrue("out of memory" in line or "Allocation failed" in line, line)
            self.assertTrue(any("hostile_output.js]: [error] run failed: out of memory" in l for l in lines.values()),
                            lines)
            self.assertLessEqual(rss.peak - base, BUDGET_MB + SLACK_MB,
                                 f"peak {rss.peak:.0f} MB over a start of {base:.0f} MB")

            await c.request({"type": "items_page", "id": 20, "offset": 0, "count": 1})
            page = (await c.until(lambda m: m["type"] == "item_rows" and m["id"] == 20))[-1]
            self.assertGreater(page["total"], 10000)

            await c.request({"type": "remove_decoder", "instance_id": 1})
            for n in range(HUNGRY):
                await c.request({"type": "remove_decoder", "instance_id": 2 + n})
            await c.until(lambda m: m["type"] == "decoders" and not m["decoders"])
            # With the flood's output gone, a decoder decodes the capture. The
            # removed runs give their memory back as their threads end, which
            # a loaded machine may delay: a decoder refused, or whose run
            # ends with out of memory, before then is added again.
            done = None
            for attempt in range(10):
                rid = 9 + attempt
                await c.request({"type": "add_decoder", "id": rid, "file_name": "uart.js",
                                 "values": [{"id": "ch", "value": "0"}, {"id": "baud", "value": "115200"}]})
                decoded = lambda m: m["type"] == "decode_progress" and m["done"]
                seen = await c.until_moving(lambda m: decoded(m) or failed("uart.js")(m) or refused([rid])(m), moves)
                if decoded(seen[-1]):
                    done = seen[-1]
                    break
                if seen[-1]["type"] == "add_decoder_result":
                    self.assertIn("Allocation failed", seen[-1]["error"])
                else:
                    self.assertIn("out of memory", seen[-1]["line"])
                listed = [m["decoders"] for m in seen if m["type"] == "decoders"]
                for d in (listed[-1] if listed else []):
                    await c.request({"type": "remove_decoder", "instance_id": d["instance_id"]})
                await asyncio.sleep(min(1 + attempt, 5))
            self.assertIsNotNone(done, "the server never decoded again")
            self.assertEqual(done["progress"], 100)
            self.assertGreater(done["items"], 0)
            await c.close()

        run(body())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
