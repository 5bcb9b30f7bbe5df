"""Simulated devices: QUARVEL_HW_SIMULATE lists devices that every client sees
in hw_devices, logged and published once."""

import os
import sys
import time
import unittest

import server_harness
from server_harness import Server, free_port
from session_test import Conn, run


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
                self.assertEqual([(d["serial"], d["description"], d["model"]) for d in devices["devices"]],
                                 [("1005018AB", "bench unit", "osprey-s"), ("1003250P", "Egret", "plover")])
                await c.request({"type": "list_devices", "id": 7})
                m = await c.json()
                self.assertEqual((m["type"], m["id"], len(m["devices"])), ("hw_devices", 7, 2))
                await c.close()

            run(body())
            time.sleep(1.2)  # two more passes find nothing new
        finally:
            server.stop()
        hw_lines = [l for l in server.stderr() if l.startswith("hw: ")]
        self.assertEqual(hw_lines, ["hw: 1005018AB (bench unit) [osprey-s]", "hw: 1003250P (Egret) [plover]"])


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
