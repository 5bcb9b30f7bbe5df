"""Crash records and the diagnostic report through the protocol: a raw record
left by the desktop program is imported, listed, acknowledged and renamed; the
report is composed and scrubbed; sending posts to a loopback webhook and
records success and failure without ever showing the address."""

import http.server
import json
import os
import sys
import tempfile
import threading
import unittest

import server_harness
from server_harness import Server, free_port
from session_test import Conn, run


class Hook(http.server.BaseHTTPRequestHandler):
    bodies = []

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        Hook.bodies.append((self.path, self.headers.get("Content-Type"), self.rfile.read(n).decode("utf-8")))
        self.send_response(200 if self.path.startswith("/ok") else 403)
        self.end_headers()

    def log_message(self, *args):
        pass


class Diagnostics(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.hook = http.server.HTTPServer(("127.0.0.1", 0), Hook)
        cls.hook_thread = threading.Thread(target=cls.hook.serve_forever, daemon=True)
        cls.hook_thread.start()
        cls.data = tempfile.mkdtemp(prefix="quarvel-e2e-diag-")
        server_harness._made_dirs.append(cls.data)
        cls.logs = os.path.join(cls.data, "logs")
        os.makedirs(cls.logs)
        with open(os.path.join(cls.logs, "gui-1.crashraw"), "w") as f:
            f.write("  was killed after it stopped answering\r\n")
        cls.port = free_port()

    @classmethod
    def tearDownClass(cls):
        cls.hook.shutdown()
        cls.hook.server_close()

    def start(self, webhook):
        server = Server(["--listen", f"127.0.0.1:{self.port}"], data_dir=self.data,
                        env={"QUARVEL_CRASH_WEBHOOK": webhook})
        server.wait_stdout_line()
        return server

    def test_records_report_and_sending(self):
        secret = f"http://127.0.0.1:{self.hook.server_port}/ok/SECRETKEY"
        server = self.start(secret)
        try:
            async def body():
                a = await Conn.open(self.port)
                b = await Conn.open(self.port)
                crashes = a.opening[-1]
                self.assertEqual(crashes["type"], "crash_state")
                self.assertEqual(len(crashes["crashes"]), 1)
                self.assertEqual(crashes["crashes"][0]["summary"], "the server was killed after it stopped answering")
                self.assertFalse([n for n in os.listdir(self.logs) if n.endswith(".crashraw")])

                await a.request({"type": "fetch_report", "id": 3,
                                 "client": ["1.0", "abc", "2026", "agent", ["opened " + self.data + "/x/y.quarv"]]})
                # Library broadcasts (online_scripts) may come in between.
                m = (await a.until(lambda m: m["type"] == "report_text"))[-1]
                self.assertEqual((m["type"], m["id"]), ("report_text", 3))
                self.assertIn("what: the server was killed after it stopped answering", m["text"])
                self.assertIn("[server log, end of the run that crashed]", m["text"])
                self.assertIn("[interface]\nopened <path>", m["text"])
                self.assertNotIn(self.data, m["text"])

                await a.request({"type": "acknowledge_crashes"})
                for c in (a, b):
                    m = (await c.until(lambda m: m["type"] == "crash_state"))[-1]
                    self.assertEqual((m["type"], m["crashes"]), ("crash_state", []))
                names = os.listdir(self.logs)
                self.assertFalse([n for n in names if n.endswith(".crash")])
                self.assertEqual(len([n for n in names if n.endswith(".crash.seen")]), 1)

                await a.request({"type": "send_report", "id": 4, "text": "the report"})
                m = (await a.until(lambda m: m["type"] == "report_sent"))[-1]
                self.assertEqual(m, {"type": "report_sent", "id": 4, "error": None})
                path, ctype, sent = Hook.bodies[-1]
                self.assertEqual(ctype, "application/json; charset=UTF-8")
                self.assertEqual(json.loads(sent), {"text": "```\nthe report\n```"})
                await a.close()
                await b.close()

            run(body())
            server.wait_stderr("report: sent to Morvane")
        finally:
            server.stop()
        log = "\n".join(server.stderr())
        self.assertIn("report: sent to Morvane", log)
        self.assertNotIn("SECRETKEY", log)

    def test_failures_are_answered_and_logged(self):
        for webhook, error in [
            (f"http://127.0.0.1:{self.hook.server_port}/no/SECRETKEY", "status code 403"),
            ("   ", "this build has no address to send a report to"),
        ]:
            server = self.start(webhook)
            try:
                async def body():
                    c = await Conn.open(self.port)
                    await c.request({"type": "send_report", "id": 5, "text": "x"})
                    m = (await c.until(lambda m: m["type"] == "report_sent"))[-1]
                    self.assertEqual(m, {"type": "report_sent", "id": 5, "error": error})
                    await c.close()

                run(body())
                server.wait_stderr(f"report: not sent ({error})")
            finally:
                server.stop()
            log = "\n".join(server.stderr())
            self.assertIn(f"report: not sent ({error})", log)
            self.assertNotIn("SECRETKEY", log)


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
