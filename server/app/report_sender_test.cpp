/*
 * Runs the sender against a real HTTP server, a small Python child process on the loopback
 * interface. The child prints its port first and the requests it received last, and both travel
 * over the same pipe. A test therefore reads the port, sends exactly the promised number of
 * requests and only then collects the output.
 */
#include "app/report_sender.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

namespace quarvel::app {
namespace {

// A loopback HTTP server that answers `count` POSTs (/ok with 204, /fail
// with 500), then prints what it received and ends.
constexpr const char* kServer = R"PY(
import http.server, sys
count = int(sys.argv[1])
seen = []
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n).decode("utf-8")
        seen.append(self.headers.get("Content-Type", "") + "|" + body)
        self.send_response(204 if self.path == "/ok" else 500)
        self.end_headers()
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
for _ in range(count):
    s.handle_request()
for line in seen:
    print(line.replace("\n", "\\n"))
)PY";

// Owns the child process through its pipe. The port stays 0 when the child could not start or
// printed nothing, so tests assert on it before going on.
struct LoopbackServer {
  FILE* pipe = nullptr;
  int port = 0;
  explicit LoopbackServer(int count) {
    // The script is passed to the shell in single quotes, so kServer must not contain one.
    std::string cmd = "/usr/bin/python3 -c '" + std::string(kServer) + "' " + std::to_string(count);
    pipe = popen(cmd.c_str(), "r");
    char line[64] = {};
    if (pipe && fgets(line, sizeof line, pipe)) port = std::atoi(line);
  }
  // What the server received, once it has answered all its requests.
  std::string finish() {
    // Reading goes on until the child closes its output, which happens after `count` requests;
    // with fewer requests sent, this would block.
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    // Stops the destructor from closing the same pipe a second time.
    pipe = nullptr;
    return out;
  }
  ~LoopbackServer() {
    if (pipe) pclose(pipe);
  }
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

ProxySettings direct() {
  ProxySettings p;
  p.mode = ProxyMode::direct;
  return p;
}

TEST(ReportSender, PostsTheReportAsACodeBlockAndTellsFailures) {
  LoopbackServer server(2);
  ASSERT_GT(server.port, 0);
  auto ok = send_report_to(server.url("/ok"), "line \"one\"\nline two", direct());
  EXPECT_TRUE(ok);
  const std::string secret_url = server.url("/fail?key=SECRETKEY");
  auto failed = send_report_to(secret_url, "x", direct());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "status code 500");
  std::string seen = server.finish();
  // The quotes and line breaks arrive as JSON escapes, with the code fence around the two lines.
  EXPECT_NE(seen.find("application/json; charset=UTF-8|{\"text\":\"```\\nline \\\"one\\\"\\nline two\\n```\"}"),
            std::string::npos)
      << seen;
}

TEST(ReportSender, TransportFailuresNeverShowTheAddress) {
  LoopbackServer server(0);  // ends at once: its port is closed then
  ASSERT_GT(server.port, 0);
  // Waits for the child to exit, so the connection below is refused instead of racing with its
  // shutdown.
  server.finish();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/hook/SECRETKEY";
  auto r = send_report_to(url, "x", direct());
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(r.error().find("SECRETKEY"), std::string::npos);
  EXPECT_EQ(r.error().find("127.0.0.1"), std::string::npos);
}

TEST(ReportSender, BlankWebhookSettingRefusesWithoutTraffic) {
  // A variable that is set but blank does not fall back to the built-in address; only unsetting it
  // does, as the last lines check.
  for (const char* value : {"", "   ", "\t\n"}) {
    setenv("QUARVEL_CRASH_WEBHOOK", value, 1);
    auto r = send_report("x", direct());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "this build has no address to send a report to");
  }
  setenv("QUARVEL_CRASH_WEBHOOK", "  http://127.0.0.1:1/x ", 1);
  EXPECT_EQ(crash_webhook_address(), "http://127.0.0.1:1/x");
  unsetenv("QUARVEL_CRASH_WEBHOOK");
  EXPECT_EQ(crash_webhook_address(), std::string(kBuiltInCrashWebhook));
}

}  // namespace
}  // namespace quarvel::app
