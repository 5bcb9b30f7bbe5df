/*
 * Drives the diagnostics requests through test clients against a server state whose logs folder is
 * a temporary one. The tests follow a crash acknowledgement to two connections and to the disk,
 * compare the parts of a composed report with and without client data, and check the error of a
 * send that has no address. Each test creates its folder before the state, so the folder is
 * removed only after the state and its clients are gone.
 */
#include "session/diagnostics_requests.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "session/test_session.h"

namespace quarvel::session {
namespace {
namespace fs = std::filesystem;
using testing::Client;

// A logs folder for one test, named after the process id so that parallel test processes do not
// share it.
struct Logs {
  fs::path path = fs::temp_directory_path() / ("quarvel-diag-req-" + std::to_string(::getpid()));
  Logs() {
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Logs() { fs::remove_all(path); }
};

std::shared_ptr<app::ServerState> state_with_logs(const fs::path& logs) {
  app::ServerStateInit init;
  init.logs_dir = logs;
  init.autosave_dir = "/nonexistent/autosave";
  // The pending crash is seeded in memory; a test that needs the matching record on disk writes it
  // itself.
  init.pending_crashes = {{"2026-01-01 10:00:00", "it broke"}};
  return std::make_shared<app::ServerState>(std::move(init));
}

TEST(DiagnosticsRequests, AcknowledgeEmptiesTheListForEveryConnection) {
  Logs logs;
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before any request runs.
  std::ofstream(logs.path / "20260101-100000.000.crash") << "when: 2026-01-01 10:00:00\nwhat: it broke\n";
  auto state = state_with_logs(logs.path);
  Client a(state), b(state);
  ASSERT_TRUE(a.send(R"({"type":"acknowledge_crashes"})"));
  // The sender gets no reply of its own and learns of the change through the same event as the
  // other client.
  EXPECT_TRUE(a.take_texts().empty());
  for (Client* c : {&a, &b}) {
    auto events = c->server_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(testing::type_of(events[0]), "crash_state");
    EXPECT_NE(events[0].find("\"crashes\":[]"), std::string::npos) << events[0];
  }
  EXPECT_TRUE(fs::exists(logs.path / "20260101-100000.000.crash.seen"));
  EXPECT_TRUE(state->pending_crashes.copy().empty());
}

TEST(DiagnosticsRequests, FetchReportComposesFromTheLogsFolder) {
  Logs logs;
  std::ofstream(logs.path / "quarvel.log") << "12:00:00.000 hello from the log\n";
  Client c(state_with_logs(logs.path));
  // The client data is an array read by position: version, commit, date, user agent and the lines
  // of the page log.
  ASSERT_TRUE(c.send(R"({"type":"fetch_report","id":4,"client":["1.0","abc","2026","agent",["page line"]]})"));
  auto texts = c.take_texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].substr(0, 37), R"({"type":"report_text","id":4,"text":")");
  // The reply is searched as JSON text, where a line break is the two characters backslash and n.
  EXPECT_NE(texts[0].find("[server log]\\n12:00:00.000 hello from the log"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("[interface]\\npage line"), std::string::npos) << texts[0];

  ASSERT_TRUE(c.send(R"({"type":"fetch_report","id":5})"));
  texts = c.take_texts();
  ASSERT_EQ(texts.size(), 1u);
  // The log file ends in a line break that does not show up in the reply.
  const std::string tail = R"(hello from the log"})";  // no page log section after the log
  EXPECT_EQ(texts[0].substr(texts[0].size() - tail.size()), tail);
  EXPECT_NE(texts[0].find("report requested without an interface"), std::string::npos);
}

TEST(DiagnosticsRequests, SendReportWithoutAnAddressAnswersTheError) {
  // A blank value counts as no address, so the request ends in the error and nothing leaves the
  // machine.
  setenv("QUARVEL_CRASH_WEBHOOK", " ", 1);
  Logs logs;
  Client c(state_with_logs(logs.path));
  ASSERT_TRUE(c.send(R"({"type":"send_report","id":9,"text":"report"})"));
  unsetenv("QUARVEL_CRASH_WEBHOOK");
  auto texts = c.take_texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], R"({"type":"report_sent","id":9,"error":"this build has no address to send a report to"})");
}

}  // namespace
}  // namespace quarvel::session
