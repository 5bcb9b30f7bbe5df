"""Tile round trip over loopback: a real quarvel-server, a demo capture, then
100 tile requests of 9 channels x 2000 columns, each sent and its frame
received before the next. Prints the median and the spread in milliseconds.
Then what a page that opens the capture anew waits for: a second connection
attaches, and the first four tiles of the whole-capture view (512 columns at
the level a 1100-pixel plot asks for) are timed from `hello`, five times.

    /usr/bin/python3 bench/tile_roundtrip.py build/server/main/quarvel-server
"""

import asyncio
import json
import math
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import websockets  # noqa: E402

import server_harness  # noqa: E402
from server_harness import Server, free_port  # noqa: E402

ROUNDS = 100
CHANNELS = 9
WIDTH = 2000
SAMPLES = 2_000_000


async def first_tiles(port, workspace_id):
    """Milliseconds from `hello` to each of the first four tile frames of a new connection."""
    async with websockets.connect(server_harness.url(port), max_size=None) as ws:
        for _ in range(6):
            await ws.recv()
        await ws.send(json.dumps({"type": "open_workspace", "attach": workspace_id}))
        while (m := json.loads(await ws.recv()))["type"] != "hello":
            pass
        hello = time.perf_counter()
        spp = 2 ** int(math.log2(m["last_sample"] / 1100))
        out = []
        for i in range(4):
            await ws.send(json.dumps({"type": "tile", "id": 100 + i, "first": i * 512 * spp, "spp": spp, "width": 512,
                                      "channels": list(range(CHANNELS))}))
            while not isinstance(await ws.recv(), bytes):
                pass
            out.append((time.perf_counter() - hello) * 1000)
        return out


async def measure(port):
    async with websockets.connect(server_harness.url(port), max_size=None) as ws:
        for _ in range(6):
            await ws.recv()
        await ws.send(json.dumps({"type": "open_workspace", "device": "egret"}))
        workspace_id = None
        while (m := json.loads(await ws.recv()))["type"] != "log_history":
            if m["type"] == "hello":
                workspace_id = m["workspace_id"]
        await ws.send(json.dumps({"type": "start_capture", "samples": SAMPLES}))
        while True:
            m = json.loads(await ws.recv())
            if m["type"] == "state" and m["state"] in ("done", "error"):
                break
        times = []
        spp = SAMPLES / WIDTH
        for i in range(ROUNDS):
            req = {"type": "tile", "id": i, "first": (i % 10) * 1000, "spp": spp, "width": WIDTH,
                   "channels": list(range(CHANNELS))}
            start = time.perf_counter()
            await ws.send(json.dumps(req))
            while not isinstance(frame := await ws.recv(), bytes):
                pass
            times.append((time.perf_counter() - start) * 1000)
            assert len(frame) == 8 + CHANNELS * WIDTH * 4
        opened = [await first_tiles(port, workspace_id) for _ in range(5)]
        return times, opened


def main():
    server_harness.SERVER = os.path.abspath(sys.argv[1])
    port = free_port()
    server = Server(["--listen", f"127.0.0.1:{port}"])
    try:
        server.wait_stdout_line()
        times, opened = asyncio.run(asyncio.wait_for(measure(port), timeout=120))
    finally:
        server.stop()
    q = statistics.quantiles(times, n=10)
    print(f"tile round trip, {CHANNELS} channels x {WIDTH} columns over loopback, {ROUNDS} requests: "
          f"median {statistics.median(times):.3f} ms, p10 {q[0]:.3f} ms, p90 {q[-1]:.3f} ms")
    for run in opened:
        print("capture opened anew: first four tiles after hello at " + ", ".join(f"{t:.1f}" for t in run) + " ms")


if __name__ == "__main__":
    main()
