"""Loopback stand-ins for the online script list and a forward proxy.

serve DIR         serves the files of DIR over HTTP on a free loopback port
proxy USER:PASS   a forward HTTP proxy that asks for basic credentials
                  (use "-" for none) and appends each forwarded URL to
                  the file named by the third argument

The first line printed is the port.
"""
import base64
import http.server
import socketserver
import sys
import urllib.request


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    handler = lambda *a, **k: Quiet(*a, directory=folder, **k)
    with socketserver.TCPServer(("127.0.0.1", 0), handler) as httpd:
        print(httpd.server_address[1], flush=True)
        httpd.serve_forever()


def proxy(credentials, record):
    expected = None
    if credentials != "-":
        expected = "Basic " + base64.b64encode(credentials.encode()).decode()

    class Forward(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            if expected and self.headers.get("Proxy-Authorization") != expected:
                self.send_response(407)
                self.send_header("Proxy-Authenticate", 'Basic realm="test"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            with open(record, "a") as f:
                f.write(self.path + "\n")
            try:
                opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
                with opener.open(self.path, timeout=10) as r:
                    body = r.read()
                    self.send_response(r.status)
            except urllib.error.HTTPError as e:
                body = b""
                self.send_response(e.code)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    with socketserver.ThreadingTCPServer(("127.0.0.1", 0), Forward) as httpd:
        print(httpd.server_address[1], flush=True)
        httpd.serve_forever()


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(sys.argv[2])
    else:
        proxy(sys.argv[2], sys.argv[3])
