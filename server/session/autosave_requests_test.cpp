/*
 * Drives the autosave requests as JSON through test clients and checks both the broadcast event
 * and the effect behind it, in the held settings or on disk. Direct answers are expected to be
 * empty, since the result travels only as a server event.
 */
#include "session/autosave_requests.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "session/test_session.h"

namespace quarvel::session {
namespace {
namespace fs = std::filesystem;
using testing::Client;

TEST(AutosaveRequests, SetAutosaveClampsAndTellsEveryConnection) {
  auto state = testing::test_state();
  Client a(state), b(state);
  ASSERT_TRUE(a.send(R"({"type":"set_autosave","enabled":true,"interval_s":10,"max_mb":0})"));
  EXPECT_TRUE(a.take_texts().empty());
  for (Client* c : {&a, &b}) {
    auto events = c->server_events();
    ASSERT_EQ(events.size(), 1u);
    // Both numbers sent lie below their minimum: an interval of 10 becomes 30 and a size of 0
    // becomes 1.
    EXPECT_NE(events[0].find(R"("enabled":true,"interval_s":30,"max_mb":1)"), std::string::npos) << events[0];
  }
  // The limit is held in bytes: 1 MB is 1024 * 1024 = 1048576.
  EXPECT_EQ(state->autosave.copy().max_bytes, 1048576u);
}

TEST(AutosaveRequests, DiscardDeletesOnlyListedFilesInsideTheFolder) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path root = fs::temp_directory_path() / ("quarvel-discard-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "autosave");
  for (const char* name : {"autosave/ws-1.quarv", "autosave/ws-2.quarv", "outside.quarv"})
    std::ofstream(root / name) << "x";
  app::ServerStateInit init;
  init.autosave_dir = root / "autosave";
  init.recovered = {{(root / "autosave/ws-1.quarv").string(), "a", "2026-01-01 10:00", 1},
                    {(root / "autosave/gone.quarv").string(), "b", "2026-01-01 10:01", 1},  // deleted by hand
                    {(root / "autosave/../outside.quarv").string(), "c", "2026-01-01 10:02", 1}};
  auto state = std::make_shared<app::ServerState>(std::move(init));
  Client c(state);
  ASSERT_TRUE(c.send(R"({"type":"discard_autosaves"})"));
  EXPECT_TRUE(c.take_texts().empty());
  auto events = c.server_events();
  ASSERT_EQ(events.size(), 1u);
  // The list ends up empty although one entry had no file and another pointed outside the folder.
  EXPECT_NE(events[0].find(R"("recovered":[])"), std::string::npos) << events[0];
  EXPECT_FALSE(fs::exists(root / "autosave/ws-1.quarv"));
  EXPECT_TRUE(fs::exists(root / "autosave/ws-2.quarv"));  // not listed
  EXPECT_TRUE(fs::exists(root / "outside.quarv"));        // outside the folder
  fs::remove_all(root);
}

}  // namespace
}  // namespace quarvel::session
