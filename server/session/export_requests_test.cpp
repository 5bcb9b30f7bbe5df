/*
 * Runs a CSV export through a test client, from the request to the file on disk. The handler
 * answers with workspace events, not with a direct reply, so the test collects events until
 * io_done arrives and then reads the file. A second export with a relative path shows that a
 * failure takes the same way.
 */
#include "session/export_requests.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "session/test_session.h"
#include "workspace/test_parts.h"

namespace quarvel::session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Client;
using testing::test_state;

// Polls up to 500 times with 10 ms between, about five seconds. It returns on the first io_done,
// which is then the last element; after a timeout it returns what was seen, so callers must check
// the last event themselves.
std::vector<std::string> wait_for_io_done(Client& c) {
  std::vector<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    for (auto& e : c.workspace_events()) {
      seen.push_back(e);
      if (e.find(R"("type":"io_done")") != std::string::npos) return seen;
    }
    std::this_thread::sleep_for(10ms);
  }
  return seen;
}

TEST(ExportRequests, RunsAsTheWorkspaceJobAndReportsToItsClients) {
  Client c(test_state(1));
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"egret"})"));
  // The replies and events of opening the workspace are drained, so that later checks see only
  // those of the export.
  c.take_texts();
  c.workspace_events();
  // A decoder instance with one decoded byte is planted directly. Its id 1 is the one the request
  // lists under instances, and its name becomes the column title.
  testing_parts::edit_decoders(c.session.workspace->scripts(), [](std::vector<DecoderInstance>& d) {
    DecoderInstance i;
    i.id = 1;
    i.name = "UART";
    i.output->add_hex_byte({0, 1, 0, 0x41});
    d.push_back(std::move(i));
  });
  const fs::path dir = fs::temp_directory_path() / ("quarvel-export-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path target = dir / "out.csv";
  const std::string request = R"({"type":"export_csv","path":")" + target.string() +
                              R"(","options":{"source":"hex","channels":[],"instances":[1],"separator":";","decimal_comma":false}})";
  ASSERT_TRUE(c.send(request));
  EXPECT_TRUE(c.take_texts().empty());  // the answer comes as events
  ASSERT_TRUE(c.send(R"({"type":"add_marker","id":3,"sample":5})"));
  auto busy = c.take_texts();
  ASSERT_EQ(busy.size(), 1u);
  // The busy answer carries the id of the refused request, so the client can tell which one was
  // turned down.
  EXPECT_NE(busy[0].find(R"("type":"busy","id":3)"), std::string::npos) << busy[0];
  auto events = wait_for_io_done(c);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), R"({"type":"io_progress","op":"export","done":0,"total":100})");
  EXPECT_EQ(events.back(), R"({"type":"io_done","op":"export","path":")" + target.string() + R"(","error":null})");
  // Opened in binary mode, so the CRLF line end is compared as it was written.
  std::ifstream f(target, std::ios::binary);
  std::stringstream got;
  got << f.rdbuf();
  EXPECT_EQ(got.str(), "Time;UART\r\n");  // no capture: the range is empty
  EXPECT_FALSE(c.session.workspace->jobs().running());

  // The path is checked inside the job, so the error arrives as an event. It also proves that the
  // first export released the workspace: otherwise the answer would be a direct reply and no event
  // would come.
  ASSERT_TRUE(c.send(R"({"type":"export_csv","path":"relative.csv","options":{"source":"hex","channels":[],"instances":[1],"separator":";","decimal_comma":false}})"));
  events = wait_for_io_done(c);
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events.back().find(R"("error":"the export path must be absolute")"), std::string::npos) << events.back();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quarvel::session
