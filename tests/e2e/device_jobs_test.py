"""Device jobs over the protocol against the simulated devices: the device
information of every family and of demo and file workspaces, the firmware
check (by request and by itself when a device is bound), the firmware update
with its thinned progress, cancel_io and the refusal of a second update, an
Egret's update of one flash sector, a device that vanishes during an update,
and the maker's bench steps with and without the production switch."""

import asyncio
import json
import os
import re
import sys
import time
import unittest

import server_harness
from server_harness import fresh_folder
from session_test import Conn, firmware_moves, run
import sim_devices
from sim_devices import listed, open_on
from osprey_test import CORES, probe

DASH = "\u2014"
HELD = "The device may be held by another workspace or another program."
ALREADY = "an update of this device is already running."
PLOVER, SILENT_PLOVER = "1003250001", "1003250002"
OSPREY, VANISHING_OSPREY = "1005036000012", "1005018000031"
EGRET = "1004250007"


def labels(rows):
    return [r["label"] for r in rows]


def values(rows):
    return {r["label"]: r["value"] for r in rows}


def firmware_folder(root, family, images):
    """A package for `family`: (label, file, version, bytes) per image."""
    folder = os.path.join(root, family)
    os.makedirs(folder, exist_ok=True)
    manifest = {"release": f"{family}-2026.12", "images": []}
    for label, name, version, size in images:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes((i * 7 + 3) & 0xFF for i in range(size)))
        entry = {"kind": "fpga", "file": name, "label": label, "device_file": name}
        if version is not None:
            entry["version"] = version
        manifest["images"].append(entry)
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(manifest, f)


class DeviceJobs(unittest.TestCase):
    def folder(self):
        return fresh_folder("quarvel-e2e-devjobs-")

    def start_server(self, scenario, env=None, firmware=None):
        folder = self.folder()
        no_firmware = {"QUARVEL_FIRMWARE_DIR": firmware or os.path.join(folder, "no-firmware")}
        return sim_devices.start_server(self, scenario, {**no_firmware, **(env or {})}, folder)

    def start_plovers(self, devices, firmware):
        ports = sim_devices.start_plovers(self, devices)
        return self.start_server({}, env={"QUARVEL_SERIAL_PORTS_FILE": ports}, firmware=firmware)

    async def info(self, c, rid):
        await c.request({"type": "device_info", "id": rid})
        return await c.answer("device_info", rid)

    async def status(self, c, rid):
        await c.request({"type": "firmware_status", "id": rid})
        return await c.answer("firmware_status", rid)

    def test_demo_and_file_workspaces(self):
        server, port = self.start_server({})

        async def body():
            c = await open_on(port, "egret-x")
            m = await self.info(c, 2)
            self.assertEqual((m["serial"], m["model"], m.get("error")), ("", "egret-x", None))
            self.assertEqual(labels(m["rows"]), ["Device model", "Serial number", "Software version", "Hardware version",
                                                 "Sampling clock", "Memory bank 1", "Memory bank 2", "Memory bank 3",
                                                 "Memory bank 4"])
            self.assertEqual(m["rows"][0]["value"], "Egret-X (demo)")
            self.assertTrue(all(r["dim"] and r["value"] == DASH for r in m["rows"][1:]))
            m = await self.status(c, 3)
            self.assertEqual((m["state"], m["error"], m["images"]),
                             ("unknown", "A demo workspace drives no device, so there is no firmware to check.", []))
            await c.request({"type": "update_firmware"})
            done = (await c.until(lambda m: m["type"] == "firmware_done"))[-1]
            self.assertEqual(done["error"], "This workspace has no device attached.")

            # Saved from a demo workspace, reopened: what the file remembers.
            path = os.path.join(self.folder(), "saved.quarv")
            await c.request({"type": "save_workspace", "path": path})
            await c.until(lambda m: m["type"] == "io_done")
            await c.request({"type": "load_workspace", "path": path, "id": 4})
            await c.until(lambda m: m["type"] == "hello")
            await c.until(lambda m: m["type"] == "io_done")
            m = await self.info(c, 5)
            self.assertEqual((m["serial"], m["model"]), ("", "egret-x"))
            self.assertTrue(m["error"].startswith("This workspace was loaded from a file and has no device attached"))
            self.assertEqual([(r["label"], r["value"]) for r in m["rows"]], [("Device model", "Egret-X (demo)")])
            m = await self.status(c, 6)
            self.assertEqual(m["error"], "This workspace has no device attached.")

            # Without the production switch the bench steps are refused.
            for rid, req in ((7, {"type": "set_device_serial", "serial": OSPREY, "new_serial": "1005036000099"}),
                             (8, {"type": "ftdi_reset", "serial": OSPREY, "groups": [0], "held": False})):
                await c.request({**req, "id": rid})
                m = await c.json()
                self.assertEqual((m["type"], m["id"], m["code"]), ("error", rid, "not_available"))
                self.assertIn("QUARVEL_PRODUCTION=1", m["message"])
            await c.close()

        run(body())
        self.assertNotIn("production:", "\n".join(server.stderr()))

    def test_each_ftdi_family_tells_its_rows(self):
        d2xx = [{"serial": "1004210001", "description": "Heron", "heron": {}},
                {"serial": "1004211002", "description": "Heron-X", "heron": {"revision_b": True}},
                {"serial": "1003050001", "description": "Curlew-2", "curlew": {}},
                {"serial": "1003020001", "description": "Curlew-1", "curlew": {}}]
        d3xx = [{"serial": "1004250001", "description": "Egret",
                 "status": {"clock_locked": True, "firmware_version": 3, "hardware_version": 1}, "egret": {}},
                {"serial": "1004251001", "description": "Egret-X",
                 "status": {"clock_locked": False, "firmware_version": 4, "hardware_version": 2}, "egret": {}}]
        server, port = self.start_server({"d2xx": {"devices": d2xx}, "d3xx": {"devices": d3xx}})
        want = {
            "1004210001": ("heron", ["Software version", "Board revision"], {"Board revision": "Rev A"}),
            "1004211002": ("heron-x", ["Software version", "Board revision"], {"Board revision": "Rev B"}),
            "1003050001": ("curlew-2", ["Software version", "Bootloader version"], {}),
            "1003020001": ("curlew-1", ["Software version", "Bootloader version"], {}),
            "1004250001": ("egret", ["Software version", "Hardware version", "Sampling clock"],
                           {"Software version": "3", "Hardware version": "1", "Sampling clock": "locked"}),
            "1004251001": ("egret-x", ["Software version", "Hardware version", "Sampling clock"],
                           {"Software version": "4", "Sampling clock": "NOT locked"}),
        }

        async def body():
            await listed(port, list(want), settled=True)
            for rid, (serial, (model, rest, exact)) in enumerate(want.items(), start=10):
                c = await open_on(port, "hw:" + serial)
                m = await self.info(c, rid)
                self.assertIsNone(m.get("error"), m)
                self.assertEqual((m["serial"], m["model"]), (serial, model))
                self.assertEqual(labels(m["rows"]), ["Device model", "Serial number", *rest], serial)
                self.assertEqual(m["rows"][1]["value"], serial)
                got = values(m["rows"])
                for label, value in exact.items():
                    self.assertEqual(got[label], value, serial)
                self.assertRegex(got["Software version"], r"^\d+(\.\d+)?$")
                if model.startswith("egret"):
                    clock = m["rows"][-1]
                    self.assertEqual(clock["healthy"], clock["value"] == "locked")
                if model.startswith("curlew"):
                    boot = m["rows"][-1]
                    self.assertEqual(boot["dim"], boot["value"] == DASH)
                # No package in this server's firmware folder: said after one look.
                m = await self.status(c, rid + 100)
                self.assertEqual(m["state"], "unknown")
                self.assertTrue(m["error"].startswith("no firmware package in "), m)
                await c.close()

        run(body())

    def test_plover_firmware_check_update_cancel_and_an_unreadable_device(self):
        firmware = self.folder()
        firmware_folder(firmware, "plover", [("FPGA image", "plover.bin", 5, 96 * 1024)])
        server, port = self.start_plovers([
            {"serial": PLOVER, "firmware_version": 3, "version_after_update": 5, "reboot_ms": 300},
            {"serial": SILENT_PLOVER, "silent": True}], firmware)

        async def body():
            await listed(port, [PLOVER, SILENT_PLOVER], settled=True)
            c = await open_on(port, "hw:" + PLOVER)
            # The check the server makes by itself once the device is bound.
            auto = (await c.until(lambda m: m["type"] == "firmware_status" and m["id"] == 0))[-1]
            self.assertEqual((auto["serial"], auto["model"], auto["release"], auto["state"]),
                             (PLOVER, "plover", "plover-2026.12", "update_available"))
            self.assertEqual(auto["images"], [{"kind": "fpga", "label": "FPGA image", "up_to_date": False}])

            m = await self.info(c, 2)
            self.assertEqual([(r["label"], r["value"]) for r in m["rows"]],
                             [("Device model", "Plover"), ("Serial number", PLOVER), ("Software version", "3")])

            # A second client of the same workspace sees the update and is refused its own.
            other = await Conn.open(port)
            await other.request({"type": "open_workspace", "attach": c.hello["workspace_id"]})
            await other.until(lambda m: m["type"] == "log_history")
            started = time.monotonic()
            await c.request({"type": "update_firmware"})
            await other.request({"type": "update_firmware"})
            # Both read side by side: a client left unread through a long update stops answering pings.
            ended = lambda m: m["type"] == "firmware_done" and m["error"] != ALREADY
            got, other_got = await asyncio.gather(c.until(ended, firmware_moves()),
                                                  other.until(ended, firmware_moves()))
            elapsed = time.monotonic() - started
            done = [m for m in got if m["type"] == "firmware_done"]
            self.assertEqual([m["error"] for m in done], [ALREADY, None])
            progress = [m for m in got if m["type"] == "firmware_progress"]
            self.assertGreater(len(progress), 1)
            thinned = [m for m in progress if m["done"] < m["total"]]
            self.assertLessEqual(len(thinned), elapsed * 10 + 2, [m["step"] for m in progress])
            self.assertEqual(len([m for m in other_got if m["type"] == "firmware_done"]), 2)
            m = await self.status(c, 3)
            self.assertEqual((m["state"], m.get("error")), ("up_to_date", None))

            # cancel_io reaches a running update.
            await c.request({"type": "update_firmware", "force": True})
            await c.until(lambda m: m["type"] == "firmware_progress")
            await c.request({"type": "cancel_io"})
            done = (await c.until(lambda m: m["type"] == "firmware_done", firmware_moves()))[-1]
            self.assertEqual(done["error"], "cancelled")
            await other.close()
            await c.close()

            # A device that does not answer: four tries, then the error.
            c = await open_on(port, "hw:" + SILENT_PLOVER)
            started = time.monotonic()
            m = await self.info(c, 4)
            self.assertGreaterEqual(time.monotonic() - started, 0.7)
            self.assertEqual(m["rows"], [])
            self.assertTrue(m["error"].startswith(f"Cannot read {SILENT_PLOVER}: "), m)
            self.assertTrue(m["error"].endswith(HELD), m)
            # Nor is its firmware taken for version 0: the check fails after its tries.
            m = await self.status(c, 5)
            self.assertEqual((m["state"], m["images"]), ("unknown", []))
            self.assertTrue(m["error"].startswith(f"Cannot read {SILENT_PLOVER}: "), m)
            await c.close()

        run(body())
        # The logger writes on its own thread, after the replies have gone out.
        server.wait_stderr("firmware update failed: cancelled")
        log = "\n".join(server.stderr())
        self.assertIn(f"firmware update starting on {PLOVER}", log)
        self.assertIn("firmware update failed: cancelled", log)

    def test_egret_firmware_update_of_one_sector(self):
        firmware = self.folder()
        firmware_folder(firmware, "egret", [("FPGA image", "egret.bin", 5, 1000)])
        d3xx = [{"serial": EGRET, "description": "Egret", "flash": {},
                 "status": {"clock_locked": True, "firmware_version": 3, "hardware_version": 1},
                 "egret": {"version_after_update": 5}}]
        server, port = self.start_server({"d3xx": {"devices": d3xx}}, firmware=firmware)

        async def body():
            await listed(port, [EGRET], settled=True)
            c = await open_on(port, "hw:" + EGRET)
            auto = (await c.until(lambda m: m["type"] == "firmware_status" and m["id"] == 0))[-1]
            self.assertEqual((auto["serial"], auto["model"], auto["release"], auto["state"]),
                             (EGRET, "egret", "egret-2026.12", "update_available"))
            await c.request({"type": "update_firmware"})
            got = await c.until(lambda m: m["type"] == "firmware_done", firmware_moves())
            self.assertIsNone(got[-1]["error"], got[-1])
            steps = []
            for m in got:
                if m["type"] == "firmware_progress" and (not steps or steps[-1] != m["step"]):
                    steps.append(m["step"])
            self.assertEqual(steps, ["Checking the recovery firmware", "Erasing the old FPGA image",
                                     "Writing the new FPGA image", "Restarting the device"])
            m = await self.status(c, 2)
            self.assertEqual((m["state"], m.get("error")), ("up_to_date", None))
            self.assertEqual(m["images"], [{"kind": "fpga", "label": "FPGA image", "up_to_date": True}])
            await c.close()

        run(body())
        server.wait_stderr("egret: restarted on firmware version 5")

    def test_osprey_rows_bench_steps_and_a_device_that_vanishes_during_its_update(self):
        firmware = self.folder()
        # 80 blocks of 250 bytes and one for the digest file.
        firmware_folder(firmware, "osprey", [("Core image", "core.bit", None, 80 * 250)])
        # The second leaves the bus half-way through the image of its second
        # update, and is plugged in again soon after.
        ospreys = [{"serial": OSPREY, "probes": [probe(0), {"present": False}, probe(2, 41), probe(3, 39)]},
                   {"serial": VANISHING_OSPREY, "vanish_after_blocks": 81 + 40, "back_after_ms": 300}]
        server, port = self.start_server({"d3xx": {"devices": CORES}, "usb": {"ospreys": ospreys}},
                                         env={"QUARVEL_PRODUCTION": "1"}, firmware=firmware)

        async def body():
            await listed(port, [OSPREY, VANISHING_OSPREY], settled=True)
            c = await open_on(port, "hw:" + OSPREY)
            # The hot-plug monitor's own status reads may hold the link for a
            # moment on a loaded machine: then the read says so and is asked again.
            for rid in range(2, 6):
                m = await self.info(c, rid)
                if not (m.get("error") or "").endswith(HELD):
                    break
            self.assertIsNone(m.get("error"), m)
            self.assertEqual((m["serial"], m["model"]), (OSPREY, "osprey-m"))
            self.assertEqual(labels(m["rows"]), ["Device model", "Serial number", "Controller version", "Core version",
                                                 "Device temperature", "Motherboard clock", "Probe A", "Probe B",
                                                 "Probe C", "Probe D"])
            got = values(m["rows"])
            self.assertEqual(got["Device model"], "Osprey-M")
            self.assertEqual(got["Device temperature"], "41 \u00b0C")
            self.assertIn(got["Probe A"], ("Q711 (41 \u00b0C)", "Q712 (39 \u00b0C)"))
            self.assertIn("N/A", got.values())
            self.assertTrue(m["rows"][5]["healthy"])
            await c.close()

        async def bench_steps():
            bench = await Conn.open(port)
            await bench.request({"type": "ftdi_reset", "id": 3, "serial": OSPREY, "groups": [0, 1], "held": True})
            m = await bench.answer("ftdi_reset_done", 3)
            self.assertIsNone(m.get("error"), m)
            started = time.monotonic()
            await bench.request({"type": "ftdi_reset", "id": 4, "serial": "1003050001", "groups": [], "held": False})
            m = await bench.answer("ftdi_reset_done", 4)
            self.assertEqual(m["error"], "Curlew-2 has no FT601 bridge to reset per group")
            self.assertGreaterEqual(time.monotonic() - started, 0.7)
            await bench.request({"type": "set_device_serial", "id": 5, "serial": "42", "new_serial": "43"})
            m = await bench.answer("device_serial_set", 5)
            self.assertEqual((m["serial"], m["error"]),
                             ("42", "Serial number 42 belongs to no device family this server knows."))
            await bench.request({"type": "set_device_serial", "id": 6, "serial": OSPREY, "new_serial": "1005036000099"})
            m = await bench.answer("device_serial_set", 6)
            self.assertEqual((m["serial"], m.get("error")), ("1005036000099", None))
            await bench.close()

        async def update(c, force):
            await c.request({"type": "update_firmware", "force": force})
            return (await c.until(lambda m: m["type"] == "firmware_done", firmware_moves()))[-1].get("error")

        async def state_once_back(c):
            # The first look may come before the device is on the bus again.
            for rid in range(10, 20):
                m = await self.status(c, rid)
                if not (m.get("error") or "").startswith(f"Cannot read {VANISHING_OSPREY}: "):
                    break
            self.assertIsNone(m.get("error"), m)
            return m["state"], [i["up_to_date"] for i in m["images"]]

        async def vanishing():
            c = await open_on(port, "hw:" + VANISHING_OSPREY)
            self.assertIsNone(await update(c, False))
            self.assertEqual(await state_once_back(c), ("up_to_date", [True]))
            # The bus tells the driver the device is gone; the device keeps
            # what was written, and the digest file was removed first, so
            # the next check offers the update again and it goes through.
            self.assertEqual(await update(c, True), "USB error: Disconnected")
            self.assertEqual(await state_once_back(c), ("update_available", [False]))
            self.assertIsNone(await update(c, False))
            self.assertEqual(await state_once_back(c), ("up_to_date", [True]))
            await c.close()

        for step in (body, bench_steps, vanishing):
            run(step())
        # The server logs on a thread of its own: the line may come after the answer.
        server.wait_stderr("firmware update failed: USB error: Disconnected")
        server.wait_stderr(f"production: serial {OSPREY} -> 1005036000099")
        log = "\n".join(server.stderr())
        self.assertRegex(log, re.escape(f"production: ftdi reset {OSPREY} groups [0, 1] held true (asked by 127.0.0.1:"))
        self.assertRegex(log, re.escape(f"production: serial {OSPREY} -> 1005036000099 (asked by 127.0.0.1:"))
        self.assertEqual(log.count(f"firmware update starting on {VANISHING_OSPREY}"), 3)


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
