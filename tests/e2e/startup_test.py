"""quarvel-server start-up: banner, first message, and refusing an address
that is served, held by something else, busy, or unreadable."""

import asyncio
import json
import os
import socket
import sys
import threading
import time
import unittest

import websockets

import server_harness
from server_harness import QUIET, Server, free_port

SERVER_INFO = (
    '{"type":"server_info","protocol":8,"version":"6.0.19","commit":"cd25eab-dirty",'
    '"date":"2026-10-03","script_api":3,"sdk":"0.2.8"}'
)


def banner(address):
    return f"quarvel-server 6.0.19 (cd25eab-dirty 2026-10-03) \u2014 protocol v8 \u2014 ws://{address}"


async def first_message(port, host="127.0.0.1"):
    async with websockets.connect(server_harness.url(port, host), open_timeout=QUIET) as ws:
        return await asyncio.wait_for(ws.recv(), timeout=QUIET)


class RunningServer(unittest.TestCase):
    """One server for the tests that talk to it or start a second one."""

    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"])
        cls.banner = cls.server.wait_stdout_line()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_banner_names_the_address(self):
        self.assertEqual(self.banner, banner(f"127.0.0.1:{self.port}"))

    def test_log_file_holds_the_banner(self):
        log = os.path.join(self.server.data_dir, "logs", "quarvel.log")
        with open(log, encoding="utf-8") as f:
            self.assertIn(banner(f"127.0.0.1:{self.port}"), f.read())

    def test_client_receives_server_info_first(self):
        for _ in range(2):  # each connection gets its own
            self.assertEqual(asyncio.run(first_message(self.port)), SERVER_INFO)

    def test_many_clients_at_once(self):
        async def many():
            return await asyncio.gather(*(first_message(self.port) for _ in range(20)))

        self.assertEqual(asyncio.run(many()), [SERVER_INFO] * 20)

    def test_second_server_ends_with_0_and_leaves_the_data_folder_alone(self):
        logs = os.path.join(self.server.data_dir, "logs")
        before = sorted(os.listdir(logs))
        with open(os.path.join(logs, "quarvel.log"), "rb") as f:
            log_before = f.read()
        for address in (f"127.0.0.1:{self.port}", f"0.0.0.0:{self.port}"):
            second = Server([f"--listen={address}"], data_dir=self.server.data_dir)
            self.assertEqual(second.wait_exit(), 0, second.stderr())
            self.assertEqual(second.stderr(), [f"not starting: another Quarvel server already answers on {address}"])
            self.assertEqual(second.stdout_lines, [])
        self.assertEqual(sorted(os.listdir(logs)), before)  # no quarvel.prev.log appeared
        with open(os.path.join(logs, "quarvel.log"), "rb") as f:
            self.assertEqual(f.read(), log_before)
        # And the first one still serves.
        self.assertEqual(asyncio.run(first_message(self.port)), SERVER_INFO)


# The exit code of each reason a start is refused; the desktop program's
# supervisor tells them apart.
PORT_TAKEN, UNREADABLE_ADDRESS, CANNOT_LISTEN, NO_CONNECTION_SECRET, DATA_FOLDER_IN_USE = 3, 4, 5, 6, 7
USAGE = 2


class CommandLine(unittest.TestCase):
    """--help, --version and an unknown option end before anything listens or
    is written; the address named beside them is never taken."""

    def run_server(self, args):
        port = free_port()
        server = Server(args, env={"QUARVEL_LISTEN": f"127.0.0.1:{port}"})
        try:
            code = server.wait_exit()
        finally:
            server.stop()  # a server that did start is not left behind
        self.assertEqual(os.listdir(server.data_dir), [])  # no log, no secret, no lock
        with socket.socket() as s:  # the port is still free
            s.bind(("127.0.0.1", port))
        return server, code

    def test_help_prints_the_usage(self):
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                server, code = self.run_server([flag])
                self.assertEqual(code, 0, server.stderr())
                self.assertEqual(server.stdout_lines[0], "usage: quarvel-server [--listen ADDRESS]")
                text = "\n".join(server.stdout_lines)
                for name in ("--listen", "--version", "QUARVEL_LISTEN", "QUARVEL_DATA_DIR", "QUARVEL_ALLOWED_ORIGINS"):
                    self.assertIn(name, text)
                self.assertEqual(server.stderr(), [])

    def test_version_prints_the_banners_version(self):
        server, code = self.run_server(["--version"])
        self.assertEqual(code, 0, server.stderr())
        self.assertEqual(server.stdout_lines, [banner("").rsplit(" \u2014 ws://", 1)[0]])

    def test_unknown_options_are_refused_with_the_usage(self):
        for args in (["--bogus"], ["--listen", "5000", "-v"], ["--LISTEN=5000"], ["5000"]):
            with self.subTest(args=args):
                server, code = self.run_server(args)
                self.assertEqual(code, USAGE)
                bad = [a for a in args if a not in ("--listen", "5000")] or ["5000"]
                self.assertEqual(server.stderr()[0], f'quarvel-server: unknown option "{bad[0]}"')
                self.assertIn("usage: quarvel-server [--listen ADDRESS]", server.stderr())
                self.assertEqual(server.stdout_lines, [])


class OneServerPerDataFolder(unittest.TestCase):
    def test_a_second_server_on_another_port_is_refused(self):
        first = Server(["--listen", f"127.0.0.1:{free_port()}"])
        try:
            first.wait_stdout_line()
            logs = os.path.join(first.data_dir, "logs")
            with open(os.path.join(logs, "quarvel.log"), "rb") as f:
                log_before = f.read()
            second_address = f"127.0.0.1:{free_port()}"
            second = Server(["--listen", second_address], data_dir=first.data_dir)
            try:
                self.assertEqual(second.wait_exit(), DATA_FOLDER_IN_USE, second.stderr())
            finally:
                second.stop()
            self.assertEqual(
                second.stderr(),
                [f"not starting: another Quarvel server (process {first.proc.pid}) uses the data folder {first.data_dir}"],
            )
            self.assertEqual(second.stdout_lines, [])
            # The first one's log was neither rotated nor written to by the second (the first
            # may go on writing its own start-up lines).
            self.assertEqual(sorted(os.listdir(logs)), ["quarvel.log"])
            with open(os.path.join(logs, "quarvel.log"), "rb") as f:
                log_after = f.read()
            self.assertTrue(log_after.startswith(log_before), log_after)
            self.assertNotIn(second_address.encode(), log_after)
        finally:
            first.stop()

    def test_a_killed_servers_folder_is_free_at_once(self):
        data_dir = server_harness.fresh_folder()
        for _ in range(3):
            server = Server(["--listen", f"127.0.0.1:{free_port()}"], data_dir=data_dir)
            try:
                server.wait_stdout_line()
            finally:
                server.stop()  # SIGKILL: the kernel lets the lock go


class RefusedStarts(unittest.TestCase):
    def assert_refused(self, args, message, env=None, code=PORT_TAKEN):
        server = Server(args, env=env)
        self.assertEqual(server.wait_exit(), code, server.stderr())
        self.assertEqual(server.stderr(), [f"not starting: {message}"])
        self.assertEqual(os.listdir(server.data_dir), [])  # nothing written
        return server

    def test_port_held_by_a_plain_web_server(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen()
            port = listener.getsockname()[1]

            def answer():
                while True:
                    try:
                        conn, _ = listener.accept()
                    except OSError:
                        return
                    with conn:
                        conn.recv(4096)
                        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi")

            threading.Thread(target=answer, daemon=True).start()
            self.assert_refused(
                ["--listen", f"127.0.0.1:{port}"],
                f"127.0.0.1:{port} is held by something that does not speak this protocol",
            )

    def test_port_held_by_a_silent_program(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen()
            port = listener.getsockname()[1]
            self.assert_refused(
                [f"--listen={port}"], f"127.0.0.1:{port} is held by something that does not speak this protocol"
            )

    def test_port_that_refuses_connections_yet_stays_in_use(self):
        with socket.socket() as squatter:
            squatter.bind(("127.0.0.1", 0))  # bound, not listening
            port = squatter.getsockname()[1]
            start = time.monotonic()
            self.assert_refused([], f"127.0.0.1:{port} stayed busy", env={"QUARVEL_LISTEN": f" {port} "})
            self.assertGreaterEqual(time.monotonic() - start, 1.7)

    def test_addresses_that_cannot_be_read(self):
        cases = [
            ("localhost", "localhost:4911: invalid socket address syntax"),
            ("+80", "127.0.0.1:+80: invalid socket address syntax"),
            ("65536", "65536:4911: invalid socket address syntax"),
            ("1.2.3.4:80:5", "[1.2.3.4:80:5]:4911: invalid socket address syntax"),
        ]
        for value, message in cases:
            with self.subTest(value=value):
                self.assert_refused(["--listen", value], message, code=UNREADABLE_ADDRESS)

    def test_address_the_machine_does_not_have(self):
        server = Server(["--listen", "192.0.2.1:4911"])
        self.assertEqual(server.wait_exit(), CANNOT_LISTEN)
        [line] = server.stderr()
        self.assertTrue(line.startswith("not starting: could not listen on 192.0.2.1:4911: "), line)


    def test_a_folder_where_the_secret_belongs(self):
        data_dir = server_harness.fresh_folder()
        os.mkdir(os.path.join(data_dir, server_harness.SECRET_FILE))
        server = Server(["--listen", f"127.0.0.1:{free_port()}"], data_dir=data_dir)
        self.assertEqual(server.wait_exit(), NO_CONNECTION_SECRET, server.stderr())
        self.assertTrue(
            any(line.startswith("not starting: cannot keep the connection secret: ") for line in server.stderr()),
            server.stderr(),
        )
        self.assertEqual(server.stdout_lines, [])  # no banner


class WideListener(unittest.TestCase):
    def test_listening_beyond_loopback_warns(self):
        port = free_port()
        server = Server(["--listen", f"0.0.0.0:{port}"])
        try:
            self.assertEqual(server.wait_stdout_line(), banner(f"0.0.0.0:{port}"))
            deadline = time.monotonic() + QUIET
            warning = (
                f"listening beyond loopback on 0.0.0.0:{port}: whoever reaches this port "
                "and holds the connection secret drives the devices"
            )
            while warning not in server.stderr() and time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertIn(warning, server.stderr())
        finally:
            server.stop()

    def test_loopback_addresses_give_no_warning(self):
        for host, url_host in (("127.0.0.5", "127.0.0.5"), ("[::1]", "[::1]")):
            with self.subTest(host=host):
                address = f"{host}:{free_port()}"
                server = Server(["--listen", address])
                try:
                    self.assertEqual(server.wait_stdout_line(), banner(address))
                    # The warning would be written before the first connection is accepted.
                    port = address.rsplit(":", 1)[1]
                    self.assertEqual(asyncio.run(first_message(port, url_host)), SERVER_INFO)
                finally:
                    server.stop()  # reads both streams to their end
                self.assertFalse([l for l in server.stderr() if "beyond loopback" in l], server.stderr())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
