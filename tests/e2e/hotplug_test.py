"""Simulated devices: QUARVEL_HW_SIMULATE lists devices that every client sees
in hw_devices, logged and published once, and attach_device binds one to a
workspace loaded from a file. Without it the monitor lists the devices of the
FTDI library it loads: the simulated one comes and goes with its scenario."""

import os
import sys
import time
import unittest

import server_harness
from server_harness import Server, free_port, fresh_folder
from session_test import WORKSPACE_OPENING, Conn, run
import sim_devices

DONE = lambda m: m["type"] == "state" and m["state"] in ("done", "error")


def io_done(op):
    return lambda m: m["type"] == "io_done" and m["op"] == op


class Hotplug(unittest.TestCase):
    def test_simulated_devices_are_listed_once(self):
        port = free_port()
        server = Server(["--listen", f"127.0.0.1:{port}"],
                        env={"QUARVEL_HW_SIMULATE": "1005018AB:bench unit,1003250P"})
        server.wait_stdout_line()
        try:
            async def body():
                c = await Conn.open(port)
                devices = c.opening[1]
                self.assertEqual(devices["type"], "hw_devices")
                # A client that came before the monitor's first pass is sent the list once it has run.
                if not devices["devices"]:
                    devices = (await c.until(lambda m: m["type"] == "hw_devices" and m["devices"]))[-1]
                self.assertEqual([(d["serial"], d["description"], d["model"]) for d in devices["devices"]],
                                 [("1005018AB", "bench unit", "osprey-s"), ("1003250P", "Egret", "plover")])
                await c.request({"type": "list_devices", "id": 7})
                # A hot-plug pass may broadcast the list first; the answer carries the id.
                m = await c.answer("hw_devices", 7)
                self.assertEqual(len(m["devices"]), 2)
                await c.close()

            run(body())
            time.sleep(1.2)  # two more passes find nothing new
        finally:
            server.stop()
        hw_lines = [l for l in server.stderr() if l.startswith("hw: ")]
        self.assertEqual(hw_lines, ["hw: 1005018AB (bench unit) [osprey-s]", "hw: 1003250P (Egret) [plover]"])

    def test_attach_device_binds_a_listed_device_to_a_file_workspace(self):
        port = free_port()
        server = Server(["--listen", f"127.0.0.1:{port}"], env={"QUARVEL_HW_SIMULATE": "1004210009:Heron bench"})
        server.wait_stdout_line()
        folder = fresh_folder("quarvel-e2e-attach-")
        path = os.path.join(folder, "heron.quarv")
        try:
            async def body():
                a = await Conn.open(port)
                await a.request({"type": "open_workspace", "device": "heron"})
                [await a.json() for _ in WORKSPACE_OPENING]
                await a.request({"type": "start_capture", "samples": 20000})
                self.assertEqual((await a.until(DONE))[-1]["state"], "done")
                await a.request({"type": "save_workspace", "path": path})
                self.assertIsNone((await a.until(io_done("save")))[-1]["error"])
                await a.close()

                b = await Conn.open(port)
                await b.request({"type": "load_workspace", "path": path})
                loaded = await b.until(io_done("load"))
                self.assertIsNone(loaded[-1]["error"], loaded[-1])
                self.assertFalse([m for m in loaded if m["type"] == "device_attached"])
                # A serial nobody lists binds nothing; the listed one binds.
                await b.request({"type": "attach_device", "serial": "1004219999"})
                await b.request({"type": "attach_device", "serial": "1004210009"})
                attached = (await b.until(lambda m: m["type"] == "device_attached"))[-1]
                self.assertEqual(attached["device"], "hw:1004210009")
                self.assertTrue(attached["device_name"])
                self.assertTrue(attached["channels"])
                await b.close()

            run(body())
            # Logged on the logger's thread, which a kill would cut short.
            server.wait_stderr("device attached: ")
        finally:
            server.stop()

    def test_a_device_of_the_ftdi_library_appears_once_and_leaves(self):
        # Heron and Curlew each list once per pass, two passes a second: the
        # Curlew is unplugged after about five seconds.
        server, port = sim_devices.start_server(self, {"d2xx": {"devices": [
            {"serial": "1003020042", "description": "FT2232H", "unplug_after_listings": 20}]}})
        try:
            async def body():
                c = await Conn.open(port)
                lists = [c.opening[1]["devices"]]
                curlew = lambda devices: [d for d in devices if d["serial"] == "1003020042"]
                if not curlew(lists[-1]):
                    got = await c.until(lambda m: m["type"] == "hw_devices" and curlew(m["devices"]))
                    lists.append(got[-1]["devices"])
                self.assertEqual([(d["description"], d["model"], d["booting"]) for d in curlew(lists[-1])],
                                 [("Curlew-1", "curlew-1", False)])
                got = await c.until(lambda m: m["type"] == "hw_devices" and not curlew(m["devices"]))
                self.assertEqual(curlew(got[-1]["devices"]), [])
                await c.request({"type": "list_devices", "id": 8})
                m = (await c.until(lambda m: m["type"] == "hw_devices" and m.get("id") == 8))[-1]
                self.assertEqual(curlew(m["devices"]), [])
                await c.close()

            run(body())
        finally:
            server.stop()
        log = server.stderr()
        self.assertEqual([l for l in log if l.startswith("hw: 1003020042")], ["hw: 1003020042 (Curlew-1) [curlew-1]"])
        self.assertTrue(any(l.startswith("hotplug: using ") for l in log), log[:20])


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
