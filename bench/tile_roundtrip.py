"""Tile round trip over loopback: a real quarvel-server, a demo capture, then
100 tile requests of 9 channels x 2000 columns, each sent and its frame
received before the next. Prints the median and the spread in milliseconds.

    /usr/bin/python3 bench/tile_roundtrip.py build/server/main/quarvel-server
"""

import asyncio
import json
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


async def measure(port):
    async with websockets.connect(f"ws://127.0.0.1:{port}/", max_size=None) as ws:
        for _ in range(6):
            await ws.recv()
        await ws.send(json.dumps({"type": "open_workspace", "device": "egret"}))
        while json.loads(await ws.recv())["type"] != "log_history":
            pass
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
        return times


def main():
    server_harness.SERVER = os.path.abspath(sys.argv[1])
    port = free_port()
    server = Server(["--listen", f"127.0.0.1:{port}"])
    try:
        server.wait_stdout_line()
        times = asyncio.run(asyncio.wait_for(measure(port), timeout=120))
    finally:
        server.stop()
    q = statistics.quantiles(times, n=10)
    print(f"tile round trip, {CHANNELS} channels x {WIDTH} columns over loopback, {ROUNDS} requests: "
          f"median {statistics.median(times):.3f} ms, p10 {q[0]:.3f} ms, p90 {q[-1]:.3f} ms")


if __name__ == "__main__":
    main()
