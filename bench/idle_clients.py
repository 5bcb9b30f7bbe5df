"""What clients that never read cost the server: a working client captures
on a demo workspace over and over and asks for tiles, while N more clients
attach to the same workspace and then never read a byte. Prints the
server's CPU time per second of wall time and the working client's tile
round trip (median, p99) over the measured window, after a warm-up in
which the idle clients' sockets fill.

    /usr/bin/python3 bench/idle_clients.py build-release/server/main/quarvel-server [clients] [warm-up s] [window s]
"""

import asyncio
import base64
import json
import os
import resource
import socket
import statistics
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import websockets  # noqa: E402

import server_harness  # noqa: E402
from server_harness import Server, free_port  # noqa: E402

CHANNELS = 9
WIDTH = 2000
SAMPLES = 2_000_000


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def masked_text(text):
    data = text.encode()
    mask = os.urandom(4)
    head = bytes([0x81])
    head += bytes([0x80 | len(data)]) if len(data) < 126 else bytes([0x80 | 126]) + struct.pack(">H", len(data))
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data))


def idle_client(port, secret, workspace_id):
    """A socket that attaches to the workspace and then reads nothing more."""
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f"GET /?secret={secret} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    got = b""
    while b"\r\n\r\n" not in got:
        chunk = s.recv(4096)
        if not chunk:
            raise RuntimeError("handshake refused")
        got += chunk
    assert got.startswith(b"HTTP/1.1 101"), got[:80]
    s.sendall(masked_text(json.dumps({"type": "open_workspace", "attach": workspace_id})))
    return s


async def working_client(port, until, times, ready):
    async with websockets.connect(server_harness.url(port), max_size=None) as ws:
        for _ in range(6):
            await ws.recv()
        await ws.send(json.dumps({"type": "open_workspace", "device": "egret"}))
        while (m := json.loads(await ws.recv()))["type"] != "hello":
            pass
        ready.set_result(m["workspace_id"])
        await ws.send(json.dumps({"type": "start_capture", "samples": SAMPLES}))
        i = 0
        while time.monotonic() < until[0]:
            start = time.perf_counter()
            await ws.send(json.dumps({"type": "tile", "id": i, "first": (i % 10) * 1000, "spp": SAMPLES / WIDTH,
                                      "width": WIDTH, "channels": list(range(CHANNELS))}))
            while not isinstance(frame := await ws.recv(), bytes):
                m = json.loads(frame)
                if m["type"] == "state" and m["state"] in ("done", "error"):  # capture again, for events
                    await ws.send(json.dumps({"type": "start_capture", "samples": SAMPLES}))
            if until[1] <= time.monotonic():
                times.append((time.perf_counter() - start) * 1000)
            i += 1
            await asyncio.sleep(0.01)


async def measure(server, port, clients, warm_up, window):
    loop = asyncio.get_running_loop()
    ready = loop.create_future()
    times = []
    until = [time.monotonic() + 3600, time.monotonic() + 3600]
    work = asyncio.create_task(working_client(port, until, times, ready))
    workspace_id = await ready
    secret = server.secret()
    sockets = [await loop.run_in_executor(None, idle_client, port, secret, workspace_id) for _ in range(clients)]
    await asyncio.sleep(warm_up)
    pid = server.proc.pid
    until[1] = time.monotonic()
    until[0] = until[1] + window
    cpu0, wall0 = cpu_seconds(pid), time.monotonic()
    await work
    cpu1, wall1 = cpu_seconds(pid), time.monotonic()
    for s in sockets:
        s.close()
    return (cpu1 - cpu0) / (wall1 - wall0), times


def main():
    server_harness.SERVER = os.path.abspath(sys.argv[1])
    clients = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    warm_up = float(sys.argv[3]) if len(sys.argv) > 3 else 30
    window = float(sys.argv[4]) if len(sys.argv) > 4 else 20
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, clients + 256)), hard))
    port = free_port()
    server = Server(["--listen", f"127.0.0.1:{port}"])
    try:
        server.wait_stdout_line()
        cores, times = asyncio.run(asyncio.wait_for(measure(server, port, clients, warm_up, window),
                                                    timeout=warm_up + window + 120))
    finally:
        server.stop()
    q = statistics.quantiles(times, n=100)
    print(f"{clients} idle clients, {warm_up:.0f} s warm-up, {window:.0f} s window: server CPU {cores:.3f} cores; "
          f"working client's tiles ({len(times)}): median {statistics.median(times):.2f} ms, p99 {q[98]:.2f} ms")


if __name__ == "__main__":
    main()
