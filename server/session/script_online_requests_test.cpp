#include "session/script_online_requests.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "scriptlib/loopback_server.h"
#include "scriptlib/test_folder.h"
#include "session/test_session.h"

namespace quarvel::session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using scriptlib::testing::LoopbackServer;
using scriptlib::testing::TestFolder;
using testing::Client;

std::shared_ptr<app::ServerState> library_state(const fs::path& dir) {
  app::ServerStateInit init;
  init.library_dir = dir;
  auto state = std::make_shared<app::ServerState>(std::move(init));
  state->proxy.set({app::ProxyMode::direct, "", 0, "", ""});
  return state;
}

// Server-wide messages until one of type `last` arrives (or 10 s pass).
std::vector<std::string> events_until(app::ServerEvents::Receiver& r, const std::string& last) {
  std::vector<std::string> out;
  for (auto m = r.recv_for(10s); m.is_message(); m = r.recv_for(10s)) {
    out.push_back(*m.message());
    if (testing::type_of(out.back()) == last) break;
  }
  return out;
}

TEST(ScriptSyncRequests, FirstRunSyncUpdateAndOffline) {
  TestFolder site, lib;
  site.write("a.js", "<NAME>A</NAME><VERSION>1.0</VERSION>");
  site.write("b.js", "<NAME>B</NAME><VERSION>1.0</VERSION>");
  auto server = std::make_unique<LoopbackServer>(std::vector<std::string>{"serve", site.path().string()});
  auto list = [&](const char* va, const char* vb) {
    site.write("script_list.xml", "<quarvel><script url=\"" + server->url("/a.js") + "\"><name>A</name><version>" + va +
                                      "</version></script><script url=\"" + server->url("/b.js") +
                                      "\"><name>B</name><version>" + vb + "</version></script></quarvel>");
  };
  list("1.0", "1.0");
  setenv("QUARVEL_SCRIPTS_URL", server->url("/script_list.xml").c_str(), 1);
  auto state = library_state(lib.path());
  auto events = state->events.subscribe();
  Client c(state);

  ASSERT_TRUE(c.send(R"({"type":"sync_scripts"})"));
  EXPECT_TRUE(c.take_texts().empty());
  auto seen = events_until(events, "script_sync");  // started
  seen = events_until(events, "script_sync");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(testing::type_of(seen.front()), "online_scripts");
  EXPECT_EQ(seen.back(), R"({"type":"script_sync","status":"done","downloaded":2,"updated":0,"skipped":0,"failed":0,"error":null})");
  EXPECT_TRUE(fs::exists(lib.path() / "a.js"));

  // A changes online; B was edited here and changes online too.
  site.write("a.js", "<NAME>A</NAME><VERSION>1.1</VERSION>");
  site.write("b.js", "<NAME>B</NAME><VERSION>1.1</VERSION>");
  lib.write("b.js", "<NAME>B</NAME><VERSION>1.0</VERSION> mine");
  list("1.1", "1.1");
  for (int i = 0; i < 100 && state->sync_running.load(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(c.send(R"({"type":"sync_scripts"})"));
  events_until(events, "script_sync");
  seen = events_until(events, "script_sync");
  EXPECT_EQ(seen.back(), R"({"type":"script_sync","status":"done","downloaded":0,"updated":1,"skipped":1,"failed":0,"error":null})");

  // The cached list answers at once, to the requester alone.
  ASSERT_TRUE(c.send(R"({"type":"online_scripts","id":4,"refresh":false})"));
  auto texts = c.take_texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind(R"({"type":"online_scripts","id":4,"scripts":[{"name":"A")", 0), 0u) << texts[0];

  server.reset();
  for (int i = 0; i < 100 && state->sync_running.load(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(c.send(R"({"type":"sync_scripts"})"));
  events_until(events, "script_sync");
  seen = events_until(events, "script_sync");
  // Offline carries the network error the log line has.
  const std::string offline = R"({"type":"script_sync","status":"offline","downloaded":0,"updated":0,"skipped":0,"failed":0,"error":"network: )";
  EXPECT_EQ(seen.back().rfind(offline, 0), 0u) << seen.back();
  EXPECT_GT(seen.back().size(), offline.size() + 2) << seen.back();
  unsetenv("QUARVEL_SCRIPTS_URL");
  EXPECT_TRUE(state->gate.close(10s));
}

TEST(ScriptSyncRequests, SetProxyKeepsThePasswordOutOfEveryMessage) {
  TestFolder lib;
  auto state = library_state(lib.path());
  auto events = state->events.subscribe();
  Client c(state);
  ASSERT_TRUE(c.send(R"({"type":"set_proxy","mode":"manual","host":" 127.0.0.1 ","port":3128,"user":"ann","password":"s3cret"})"));
  ASSERT_TRUE(c.send(R"({"type":"set_proxy","mode":"manual","host":"127.0.0.1","port":3128,"user":"ann"})"));
  auto seen = events_until(events, "proxy_state");
  auto second = events_until(events, "proxy_state");
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back(),
            R"({"type":"proxy_state","mode":"manual","host":"127.0.0.1","port":3128,"user":"ann","has_password":true,)"
            R"("effective":"http://ann:***@127.0.0.1:3128","note":null})");
  EXPECT_EQ(seen.back().find("s3cret"), std::string::npos);
  EXPECT_EQ(state->proxy.copy().password, "s3cret");
}

}  // namespace
}  // namespace quarvel::session
