"""A decoder that logs in a loop, or throws an Error with a huge message,
cannot fill the disk: one run writes a bounded amount to the server log and
its standard error, then one line says how many lines it left out; a single
line is cut."""

import asyncio
import os
import sys
import tempfile
import unittest

import server_harness
from server_harness import Server, free_port
from decoder_test import captured_egret
from session_test import decode_moves

LINES = 200000
NOISY = (
    'function on_draw_gui_decoder() { Quarvel.gui_add_ch_selector("ch", "Channel", "RX", 0); }\n'
    "function on_decode_signals(resume) {\n"
    "  if (resume) return;\n"
    '  const pad = "x".repeat(100);\n'
    f"  for (let i = 0; i < {LINES}; i++) Quarvel.console_info_msg(pad + i);\n"
    "}\n"
)
HUGE_MB = 50
THROWER = (
    'function on_draw_gui_decoder() { Quarvel.gui_add_ch_selector("ch", "Channel", "RX", 0); }\n'
    f'function on_decode_signals() {{ throw new Error("y".repeat({HUGE_MB} * 1024 * 1024)); }}\n'
)
# What the server log may take from one run (4 MiB), and room for the rest
# of the server's own lines.
BOUND = 6 << 20
LINE_BOUND = 16384 + 200


def log_size(server):
    return os.path.getsize(os.path.join(server.data_dir, "logs", "quarvel.log"))


class DecoderLog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scripts = tempfile.mkdtemp(prefix="quarvel-noisy-")
        for name, text in (("noisy.js", NOISY), ("thrower.js", THROWER)):
            with open(os.path.join(cls.scripts, name), "w", encoding="utf-8") as f:
                f.write(text)
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"], env={"QUARVEL_SCRIPTS_DIR": cls.scripts})
        cls.server.wait_stdout_line()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def decode(self, file_name, until):
        """The client's messages of a decoder run, up to the one `until` takes."""
        async def body():
            c = await captured_egret(self.port)
            await c.request({"type": "add_decoder", "id": 1, "file_name": file_name,
                             "values": [{"id": "ch", "value": "0"}]})
            got = await c.until_moving(until, decode_moves())
            await c.close()
            return got

        return asyncio.run(body())

    def test_a_run_that_logs_in_a_loop_writes_a_bounded_amount(self):
        before_file = log_size(self.server)
        before_err = sum(len(l) + 1 for l in self.server.stderr())
        self.decode("noisy.js", lambda m: m["type"] == "decode_progress" and m["done"])
        self.server.wait_stderr("line(s) of this run were left out of the server log")
        grew = log_size(self.server) - before_file
        err = sum(len(l) + 1 for l in self.server.stderr()) - before_err
        print(f"\nnoisy run of {LINES} lines: log file +{grew} bytes, standard error +{err} bytes", file=sys.stderr)
        self.assertLess(grew, BOUND)
        self.assertLess(err, BOUND)
        [note] = [l for l in self.server.stderr() if "left out of the server log" in l]
        left_out = int(note.split("[warn] ", 1)[1].split(" ", 1)[0])
        self.assertGreater(left_out, LINES * 9 // 10)
        self.assertTrue(note.startswith("decoder [noisy.js"), note)

    def test_a_huge_error_message_is_cut(self):
        before_file = log_size(self.server)
        got = self.decode("thrower.js", lambda m: m["type"] == "log" and "[error] run failed: " in m["line"])
        # The clients' copy is cut as well.
        self.assertLess(len(got[-1]["line"].encode()), LINE_BOUND, "the clients' line is not cut")
        self.server.wait_stderr("[error] run failed: ")
        grew = log_size(self.server) - before_file
        [line] = [l for l in self.server.stderr() if "[error] run failed: " in l]
        print(f"\n{HUGE_MB} MB error message: log file +{grew} bytes, its line {len(line)} bytes", file=sys.stderr)
        self.assertLess(len(line.encode()), LINE_BOUND, "the line is not cut")
        self.assertIn("bytes cut)", line)
        self.assertLess(grew, 2 * LINE_BOUND)


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
