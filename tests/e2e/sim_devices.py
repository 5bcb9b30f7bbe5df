"""Servers that drive the device simulators: where the simulated libraries and
tools are, a server that plays a scenario through them, the Plover simulator
on its pseudo-terminals, and the waits a driver's test needs."""

import asyncio
import json
import os
import subprocess
import time

import server_harness
from server_harness import QUIET, Server, free_port, fresh_folder
from session_test import WORKSPACE_OPENING, Conn, capture_moves, parse_transitions

FINISHED = lambda m: m["type"] == "state" and m["state"] in ("done", "error")


def _built(variable, *path):
    # CTest says where each simulator is; run by hand, they sit in the build
    # tree beside the server.
    return os.environ.get(variable) or os.path.join(os.path.dirname(server_harness.SERVER), "..", "..", *path)


def sim_ftdi_libs():
    return _built("QUARVEL_E2E_SIM_FTDI_LIBS", "sim", "ftdi", "lib")


def sim_usb_lib():
    return _built("QUARVEL_E2E_SIM_USB_LIB", "sim", "usb", "libquarvel_usb_sim.so")


def waveform_tool():
    return _built("QUARVEL_E2E_SIM_WAVEFORM", "sim", "waveform", "sim_waveform")


def plover_sim():
    return _built("QUARVEL_E2E_PLOVER_SIM", "sim", "plover", "plover_sim")


def run_steps(coro):
    """Runs a test body whose every wait is bounded by itself (each message,
    each capture): a loaded machine makes the whole slower, not wrong, so the
    body as a whole has no time limit of its own."""
    return asyncio.run(coro)


def start_server(test, scenario, env=None, folder=None):
    """A server on a free port whose FTDI and USB libraries are the simulated
    ones, playing `scenario`; stopped when `test` ends."""
    path = os.path.join(folder or fresh_folder("quarvel-e2e-sim-"), "scenario.json")
    with open(path, "w") as f:
        json.dump({"call_log": False, **scenario}, f)
    libs = sim_ftdi_libs()
    full = {"QUARVEL_FTD2XX_LIB": os.path.join(libs, "libquarvel_ftd2xx_sim.so"),
            "QUARVEL_FTD3XX_LIB": os.path.join(libs, "libquarvel_ftd3xx_sim.so"),
            "QUARVEL_USB_HOST_LIB": sim_usb_lib(), "QUARVEL_SIM_SCENARIO": path, **(env or {})}
    # A simulated device list set for the whole run would hide the libraries'.
    saved = os.environ.pop("QUARVEL_HW_SIMULATE", None)
    port = free_port()
    try:
        server = Server(["--listen", f"127.0.0.1:{port}"], env=full)
    finally:
        if saved is not None:
            os.environ["QUARVEL_HW_SIMULATE"] = saved
    test.addCleanup(server.stop)
    server.wait_stdout_line()
    return server, port


def start_plovers(test, devices):
    """The Plover simulator serving `devices` on pseudo-terminals until `test`
    ends; the file that names them, for QUARVEL_SERIAL_PORTS_FILE."""
    folder = fresh_folder("quarvel-e2e-plover-")
    scenario, ports = os.path.join(folder, "plover.json"), os.path.join(folder, "ports")
    with open(scenario, "w") as f:
        json.dump({"plover": {"devices": devices}}, f)
    sim = subprocess.Popen([plover_sim(), scenario, ports], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def stop():
        sim.stdin.close()
        sim.wait(timeout=QUIET)
        sim.stdout.close()
    test.addCleanup(stop)
    test.assertEqual(sim.stdout.readline().strip(), b"ready")
    return ports


async def listed(port, serials, settled=False):
    """The devices list_devices gives for `serials`, once the hot-plug monitor
    has seen them all (and, `settled`, none of them is booting)."""
    c = await Conn.open(port)
    devices, seen, rid = {}, None, 0
    # Asked again while the list moves; given up once it stood still for the quiet time.
    deadline = time.monotonic() + QUIET
    while time.monotonic() < deadline:
        rid += 1
        await c.request({"type": "list_devices", "id": rid})
        devices = {d["serial"]: d for d in (await c.answer("hw_devices", rid))["devices"] if d["serial"] in serials}
        if len(devices) == len(serials) and not (settled and any(d.get("booting") for d in devices.values())):
            break
        now = sorted((s, bool(d.get("booting"))) for s, d in devices.items())
        if now != seen:
            seen, deadline = now, time.monotonic() + QUIET
        await asyncio.sleep(0.25)
    await c.close()
    return devices


async def models(port, serials):
    return {s: d["model"] for s, d in (await listed(port, serials)).items()}


async def open_on(port, device):
    """A connection with a workspace open on `device`; its hello in `.hello`."""
    c = await Conn.open(port)
    await c.request({"type": "open_workspace", "device": device})
    c.hello = [await c.json() for _ in WORKSPACE_OPENING][0]
    return c


def trigger(definition, mode="single", position=0.1):
    return {"trig_a": definition, "trig_b": {"kind": "none"}, "sequence": "a_or_b", "position": position, "mode": mode}


def trace(entries, end):
    """A channel's stored entries as its level at 0 and its change positions."""
    if not entries:
        return None
    return {"start": 1 if entries[0][1] else 0, "changes": [s for s, _ in entries[1:] if s <= end]}


async def capture(c, request, quiet=60.0):
    """Starts a capture and collects the messages to its end, for as long as
    it moves (a device's stall is reported within 15 s)."""
    await c.request({"type": "start_capture", **request})
    return await c.until_moving(FINISHED, capture_moves(), quiet)


async def channels(c, count, end, rid=100):
    """The traces of the first `count` channels up to `end`."""
    out = []
    for ch in range(count):
        await c.request({"type": "transitions", "id": rid + ch, "channel": ch, "from": 0, "to": end + 1})
        out.append(trace(parse_transitions(await c.binary())[1], end))
    return out


def assert_same_traces(test, got, want, what=""):
    """Channel by channel; a difference is named by the first change it is at."""
    for ch, (g, w) in enumerate(zip(got, want)):
        test.assertIsNotNone(g, f"{what} CH{ch + 1} is empty")
        test.assertEqual(g["start"], w["start"], f"{what} CH{ch + 1}: {g['changes'][:4]} against {w['changes'][:4]}")
        if g["changes"] != w["changes"]:
            i = next((i for i, (a, b) in enumerate(zip(g["changes"], w["changes"])) if a != b),
                     min(len(g["changes"]), len(w["changes"])))
            test.fail(f"{what} CH{ch + 1}: change {i} of {len(w['changes'])} differs: "
                      f"{g['changes'][i:i + 3]} against {w['changes'][i:i + 3]}")
