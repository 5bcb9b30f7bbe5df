/*
 * Checks the folder comparison by itself, then takes one workspace through save, probe and load
 * with a test client. The later steps depend on the earlier ones: the saved file is the one probed
 * and loaded, and the values expected from the probe are read from the workspace still open. Ends
 * of detached jobs are awaited as workspace events, while probe answers and a failed load are read
 * as direct replies.
 */
#include "session/file_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "session/test_session.h"

namespace quarvel::session {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::test_state;
using testing::types_of;
namespace fs = std::filesystem;

// Events until one holds `needle` (or a few seconds pass).
std::vector<std::string> events_until(Client& c, std::string_view needle) {
  // Events pile up across the polls and are returned together, those after the match in the same
  // batch included. After about five seconds without a match the test is marked as failed, but it
  // goes on with what was collected.
  std::vector<std::string> all;
  for (int i = 0; i < 500; ++i) {
    for (auto& e : c.workspace_events()) all.push_back(std::move(e));
    for (const auto& e : all)
      if (e.find(needle) != std::string::npos) return all;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "no " << needle;
  return all;
}

TEST(FileRequests, PathInsideComparesComponents) {
  EXPECT_TRUE(path_inside("/data/autosave/ws-1.quarv", "/data/autosave"));
  // Normalizing drops the "." and the folder's trailing separator does not count.
  EXPECT_TRUE(path_inside("/data/autosave/./ws-1.quarv", "/data/autosave/"));
  EXPECT_FALSE(path_inside("/data/autosave-old/ws-1.quarv", "/data/autosave"));
  EXPECT_FALSE(path_inside("/data/autosave", "/data/autosave"));
  // The ".." leads out again: the path becomes /data/ws-1.quarv, which is not under /data/x.
  EXPECT_FALSE(path_inside("/data/x/../ws-1.quarv", "/data/x"));
}

TEST(FileRequests, SaveProbeAndLoadOverTheProtocol) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("quarvel-file-requests-{}", getpid());
  fs::create_directories(dir);
  const std::string path = (dir / "w.quarv").string();

  Client c(test_state());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"plover"})"));
  c.take_texts();
  c.workspace_events();
  // Doubled braces are fmt's escape for single ones, so the ui_state sent is the string "{}".
  ASSERT_TRUE(c.send(fmt::format(R"({{"type":"save_workspace","path":"{}","ui_state":"{{}}"}})", path)));
  auto saved = events_until(c, "\"type\":\"io_done\"");
  EXPECT_EQ(saved.back(), fmt::format(R"({{"type":"io_done","op":"save","path":"{}","error":null}})", path));

  ASSERT_TRUE(c.send(fmt::format(R"({{"type":"probe_file","id":7,"path":"{}"}})", path)));
  // The raw string needs its own delimiter x, because the text `(demo)"` holds the sequence that
  // would end a plain one.
  EXPECT_EQ(c.take_texts(), std::vector<std::string>{fmt::format(
                                R"x({{"type":"file_info","id":7,"device":"plover","device_name":"Plover (demo)","channels":4,"sample_rate":{},"requested_samples":{},"error":null}})x",
                                c.session.workspace->config().geometry().sample_rate,
                                c.session.workspace->config().geometry().requested_samples)});
  ASSERT_TRUE(c.send(R"({"type":"probe_file","id":8,"path":"/nonexistent/x.quarv"})"));
  EXPECT_NE(c.take_texts().at(0).find(R"("error":"No such file or directory")"), std::string::npos);

  // Kept to show that loading opens a new workspace and does not refill the current one.
  const uint64_t first = c.session.workspace->id;
  ASSERT_TRUE(c.send(fmt::format(R"({{"type":"load_workspace","path":"{}"}})", path)));
  EXPECT_EQ(types_of(c.take_texts()).front(), "hello");
  EXPECT_NE(c.session.workspace->id, first);
  auto loaded = events_until(c, "\"type\":\"io_done\"");
  EXPECT_EQ(loaded.back(), fmt::format(R"({{"type":"io_done","op":"load","path":"{}","error":null}})", path));
  // The loaded workspace carries the path of its file, and below, the ui_state given at the save
  // has come back through that file.
  EXPECT_EQ(c.session.workspace->file().state(), (std::pair<std::optional<std::string>, bool>{path, false}));
  EXPECT_EQ(c.session.workspace->file().ui_state(), "{}");

  // A file that cannot be read: io_done to the requester only, no workspace.
  ASSERT_TRUE(c.send(R"({"type":"load_workspace","path":"/nonexistent/x.quarv"})"));
  // Read from the direct replies, not from the workspace events, since the header stage fails
  // before a workspace is created.
  EXPECT_EQ(c.take_texts(), std::vector<std::string>{
                                R"({"type":"io_done","op":"load","path":"/nonexistent/x.quarv","error":"No such file or directory"})"});
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quarvel::session
