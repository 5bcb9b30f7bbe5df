/*
 * Drives gui_invoke with JSON text as the page would send it and checks the reply's kind, its
 * serialized value or its error text. A fake host records exits, restarts, stops and events
 * instead of acting on them, and its public fields set the surroundings a test needs. State files,
 * packages and the install folder live under the host's temporary directory, so file effects can
 * be read back. Worker commands are run by calling their closure directly on the test's thread.
 */
#include "desktop/bridge/commands.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "desktop/bridge/update_commands.h"
#include "desktop/core/loopback.h"
#include "desktop/core/state_files.h"
#include "desktop/core/test_support.h"
#include "desktop/updater/sha256.h"
#include "desktop/updater/test_http.h"
#include "desktop/updater/test_package.h"

namespace quarvel::desktop {
namespace {
namespace json = boost::json;
namespace fs = std::filesystem;
using testing::TempDir;

// Tests change the fields between calls to alter what the next command sees. The supervisor is
// always null, so the server commands are exercised only on their path without supervision.
class FakeHost : public AppHost {
 public:
  void exit_app(int code) override { exits.push_back(code); }
  void restart_app() override { ++restarts; }
  std::optional<std::pair<double, double>> pointer_position() override { return pointer; }
  std::string webview_version() override { return webview; }
  std::string framework_version() override { return "3.24.38"; }
  std::optional<std::filesystem::path> resource_folder() override { return resources; }
  std::vector<std::string> command_line() override { return argv; }
  std::filesystem::path data_dir() override { return dir.path(); }
  ServerSupervisor* supervisor() override { return nullptr; }
  void stop_server() override { ++stops; }
  std::optional<std::filesystem::path> own_executable() override { return executable; }
  std::optional<std::filesystem::path> cache_folder() override { return dir.path() / "cache"; }
  void emit_event(std::string_view event, const boost::json::value& payload) override {
    // The payload is a reference valid for this call, so it is kept as text, which also makes it
    // easy to compare.
    events.emplace_back(event, boost::json::serialize(payload));
  }
  VerifiedDownloads& verified_downloads() override { return verified; }

  TempDir dir;
  std::vector<int> exits;
  int restarts = 0;
  int stops = 0;
  std::optional<std::pair<double, double>> pointer;
  std::string webview = "WebKitGTK 2.50.6";
  std::optional<std::filesystem::path> resources;
  std::vector<std::string> argv{"quarvel"};
  std::optional<std::filesystem::path> executable;
  std::vector<std::pair<std::string, std::string>> events;
  VerifiedDownloads verified;
};

// `call` gives the raw reply for kinds that need a closer look; `value` and `error` also check the
// kind and return just the part to compare.
struct Fixture : ::testing::Test {
  CommandReply call(std::string_view name, std::string_view args = "{}") {
    // The parsed arguments are a temporary that dies when this statement ends, so a worker closure
    // that kept a reference to them would break in the download test. The text must be a JSON
    // object.
    return gui_invoke(name, json::parse(args).as_object(), host, guard);
  }
  std::string value(std::string_view name, std::string_view args = "{}") {
    auto r = call(name, args);
    // EXPECT rather than ASSERT, since gtest's fatal checks return void and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(r.kind, CommandReply::Kind::Value) << name << ": " << r.error;
    return json::serialize(r.value);
  }
  std::string error(std::string_view name, std::string_view args = "{}") {
    auto r = call(name, args);
    EXPECT_EQ(r.kind, CommandReply::Kind::Error) << name;
    return r.error;
  }
  FakeHost host;
  QuitGuard guard;
};

using Commands = Fixture;

TEST_F(Commands, QuitAndGuardFlags) {
  EXPECT_EQ(value("arm_quit_guard"), "null");
  EXPECT_TRUE(guard.armed);
  // Arming must not count as confirming; only quit_app sets the second flag.
  EXPECT_FALSE(guard.confirmed);
  EXPECT_EQ(value("quit_app"), "null");
  EXPECT_TRUE(guard.confirmed);
  EXPECT_EQ(host.exits, std::vector<int>{0});
}

TEST_F(Commands, UpdateQuitAndRestartStopTheServerFirst) {
  EXPECT_EQ(value("update_quit"), "null");
  // The counter runs on through the test, so one stop per command shows as 1 here and 2 after
  // restart_app.
  EXPECT_EQ(host.stops, 1);
  EXPECT_EQ(host.exits, std::vector<int>{0});
  EXPECT_EQ(call("restart_app").kind, CommandReply::Kind::NoAnswer);
  EXPECT_EQ(host.stops, 2);
  EXPECT_EQ(host.restarts, 1);
}

TEST_F(Commands, StartupFile) {
  struct Case {
    std::vector<std::string> argv;
    std::string answer;
  };
  // The first case covers three rules at once: a.txt is passed over, the upper-case ending matches
  // with its spelling kept, and the earlier match wins over x.quarv. Its answer has doubled
  // backslashes because it is compared as JSON text. A bare .quarv is exactly the six characters
  // needed, while quarv lacks the dot.
  const Case cases[] = {
      {{"quarvel", "a.txt", "C:\\w\\Demo.QUARV", "x.quarv"}, R"("C:\\w\\Demo.QUARV")"},
      {{"quarvel", ".quarv"}, R"(".quarv")"},
      {{"quarvel", "quarv"}, "null"},
      {{"quarvel"}, "null"},
      {{"x.quarv"}, "null"},  // the program itself is skipped
  };
  for (const auto& c : cases) {
    host.argv = c.argv;
    EXPECT_EQ(value("startup_file"), c.answer);
  }
}

TEST_F(Commands, CursorPosition) {
  // Both halves round away from zero, so -0.5 becomes -1 and 10.5 becomes 11.
  host.pointer = {-0.5, 10.5};
  EXPECT_EQ(value("cursor_position"), "[-1,11]");
  // NaN turns into 0, and 1e12 is held at the largest int32_t.
  host.pointer = {std::nan(""), 1e12};
  EXPECT_EQ(value("cursor_position"), "[0,2147483647]");
  host.pointer.reset();
  EXPECT_EQ(value("cursor_position"), "[0,0]");
}

TEST_F(Commands, HostInfo) {
  auto v = json::parse(value("host_info")).as_object();
  // The count makes an additional key fail the test, not just a missing one.
  EXPECT_EQ(v.size(), 3u);
  // Only the ending is fixed, because the name and version come from the machine running the test;
  // os_description is checked below with known input.
  EXPECT_TRUE(std::string(v["os"].as_string()).ends_with(" (x86_64)"));
  EXPECT_EQ(v["webview"], "WebKitGTK 2.50.6");
  EXPECT_EQ(v["webhost"], "3.24.38");
  host.webview.clear();
  // An unknown webview version stays in the answer as an empty string, neither null nor left out.
  EXPECT_EQ(json::parse(value("host_info")).as_object()["webview"], "");
  EXPECT_EQ(os_description("Debian GNU/Linux", "12"), "Debian GNU/Linux 12 (x86_64)");
  EXPECT_EQ(os_description("Linux", ""), "Linux (x86_64)");
}

TEST_F(Commands, ThirdPartyNotices) {
  // Null is expected twice for different reasons: first there is no resource folder, then there is
  // one without the file. Only the file's presence yields a path.
  EXPECT_EQ(value("third_party_notices"), "null");
  host.resources = host.dir.path();
  EXPECT_EQ(value("third_party_notices"), "null");
  testing::write_file(host.dir.path() / "THIRD-PARTY.txt", "notices");
  EXPECT_EQ(value("third_party_notices"), json::serialize(json::value((host.dir.path() / "THIRD-PARTY.txt").string())));
}

TEST_F(Commands, ServerTargetWithoutSupervision) {
  // Nothing has been saved yet, so this is the default state, with port 4911.
  EXPECT_EQ(value("server_state"), R"({"owned":false,"target":"","localPort":4911,"blocked":""})");
  // A blank address is stored as empty and port 0 as 4911, so the files hold the values in effect
  // rather than the raw input.
  EXPECT_EQ(value("set_server_target", R"({"addr":"  ","localPort":0})"), "null");
  EXPECT_EQ(testing::read_file(host.dir.path() / "server-target"), "");
  EXPECT_EQ(testing::read_file(host.dir.path() / "server-port"), "4911");
  // The spaces around the address are trimmed before saving, and server_state reads the new values
  // back from the same data folder.
  EXPECT_EQ(value("set_server_target", R"({"addr":" lab:4911 ","localPort":5000})"), "null");
  EXPECT_EQ(value("server_state"), R"({"owned":false,"target":"lab:4911","localPort":5000,"blocked":""})");
  EXPECT_EQ(value("restart_server"), "null");
}

TEST_F(Commands, FreePort) {
  const auto port = json::parse(value("free_port", R"({"from":40000})"));
  // Which port is free depends on the machine, so any answer from 40001 to 40050 passes; the
  // starting port itself is not accepted.
  EXPECT_GT(port.as_int64(), 40000);
  EXPECT_LE(port.as_int64(), 40050);
}

TEST_F(Commands, BadArgumentsAreRefusedBeforeTheBodyRuns) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // Text such as "1" is not converted to a number. When several arguments are needed, the first
  // bad one in the command's own order is reported: an empty addr is still a string, so that case
  // goes on to complain about localPort.
  const Case cases[] = {
      {"free_port", "{}", "invalid args `from` for command `free_port`: missing required key from"},
      {"free_port", R"({"from":65536})", "invalid args `from` for command `free_port`: expected an integer from 0 to 65535"},
      {"free_port", R"({"from":-1})", "invalid args `from` for command `free_port`: expected an integer from 0 to 65535"},
      {"free_port", R"({"from":"1"})", "invalid args `from` for command `free_port`: expected an integer from 0 to 65535"},
      {"free_port", R"({"from":1.5})", "invalid args `from` for command `free_port`: expected an integer from 0 to 65535"},
      {"set_server_target", R"({"localPort":1})", "invalid args `addr` for command `set_server_target`: missing required key addr"},
      {"set_server_target", R"({"addr":1,"localPort":1})", "invalid args `addr` for command `set_server_target`: expected a string"},
      {"set_server_target", R"({"addr":""})", "invalid args `localPort` for command `set_server_target`: missing required key localPort"},
      {"update_download", R"({"url":"https://x"})", "invalid args `sha256` for command `update_download`: missing required key sha256"},
      {"update_apply", "{}", "invalid args `path` for command `update_apply`: missing required key path"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.name, c.args), c.error) << c.name << " " << c.args;
  // The refused set_server_target calls must have stopped before saving, so no port file exists.
  EXPECT_FALSE(std::filesystem::exists(host.dir.path() / "server-port"));
}

TEST_F(Commands, UpdateInstallKindFromBesideTheProgram) {
  // With no executable path there is no folder to look in, hence unknown.
  EXPECT_EQ(value("update_install_kind"), R"({"kind":"unknown","prefix":null})");
  host.executable = host.dir.path() / "app" / "quarvel";
  testing::write_file(host.dir.path() / "app" / "install-prefix.txt", "/opt/quarvel");
  EXPECT_EQ(value("update_install_kind"), R"({"kind":"script","prefix":"/opt/quarvel"})");
  // Both marker files now exist, and portable.txt wins even though it is empty; the prefix is then
  // null.
  testing::write_file(host.dir.path() / "app" / "portable.txt", "");
  EXPECT_EQ(value("update_install_kind"), R"({"kind":"portable","prefix":null})");
}

// Follows one package through refusal, download, tampering, a second download and installation.
// The steps depend on each other, because the host's record of verified downloads carries over
// from one to the next.
TEST_F(Commands, DownloadThenApplyOnlyWhatWasVerified) {
  testing::TestHttpServer http;
  const fs::path app = host.dir.path() / "app";
  testing::write_file(app / "quarvel", "old program");
  testing::write_file(app / "portable.txt", "");
  host.executable = app / "quarvel";
  const fs::path source = host.dir.path() / "source.tar.gz";
  // The entries sit under a quarvel-6.0.20 folder in the archive, yet the program is expected
  // directly in the app folder after the update.
  testing::write_package(source, {{"quarvel-6.0.20/quarvel", "new program"}, {"quarvel-6.0.20/portable.txt", ""}});
  const std::string bytes = testing::read_file(source);
  http.route("/dist/quarvel-6.0.20.tar.gz", testing::HttpReply::of(bytes));
  const std::string digest = *sha256_of_file(source);

  auto on_worker = [&](std::string_view name, const std::string& args) {
    auto r = call(name, args);
    EXPECT_EQ(r.kind, CommandReply::Kind::OnWorker) << name;
    // Runs the work at once with an empty stop token, which never reports a stop. A reply without
    // work is handed back as it is, so the caller's own checks still have something to compare.
    return r.work ? r.work(std::stop_token{}) : r;
  };
  // Not downloaded by us: refused whatever it holds.
  const std::string stray = json::serialize(json::object{{"path", source.string()}});
  auto r = on_worker("update_apply", stray);
  EXPECT_EQ(r.error, kNotVerified);

  r = on_worker("update_download", json::serialize(json::object{{"url", http.url("/dist/quarvel-6.0.20.tar.gz")},
                                                               {"sha256", digest}}));
  ASSERT_EQ(r.kind, CommandReply::Kind::Value) << r.error;
  const std::string path = std::string(r.value.as_string());
  // The file keeps the last part of the URL as its name inside the cache folder.
  EXPECT_EQ(path, (host.dir.path() / "cache" / "quarvel-6.0.20.tar.gz").string());
  ASSERT_FALSE(host.events.empty());
  // Only the last event is checked, where received and total both equal the package size; how many
  // came before is left open.
  EXPECT_EQ(host.events.back(), std::make_pair(std::string("update://progress"),
                                               R"({"received":)" + std::to_string(bytes.size()) + R"(,"total":)" +
                                                   std::to_string(bytes.size()) + "}"));

  // Changed after the check: refused, and forgotten.
  testing::write_file(path, bytes + "tampered");
  const std::string args = json::serialize(json::object{{"path", path}});
  EXPECT_EQ(on_worker("update_apply", args).error, kChangedSinceVerified);
  // Putting the right bytes back does not help: the failed attempt dropped the record, so the
  // error changes from kChangedSinceVerified to kNotVerified.
  testing::write_file(path, bytes);
  EXPECT_EQ(on_worker("update_apply", args).error, kNotVerified);

  // A new download to the same path records it again, which is why the earlier `args` can be
  // reused below.
  r = on_worker("update_download", json::serialize(json::object{{"url", http.url("/dist/quarvel-6.0.20.tar.gz")},
                                                               {"sha256", digest}}));
  ASSERT_EQ(r.kind, CommandReply::Kind::Value) << r.error;
  r = on_worker("update_apply", args);
  ASSERT_EQ(r.kind, CommandReply::Kind::Value) << r.error;
  EXPECT_EQ(json::serialize(r.value), R"("restart")");
  EXPECT_EQ(testing::read_file(app / "quarvel"), "new program");
  // A successful update also removes the package from the cache.
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Commands, WaitPointerReleaseAnswersTrueOnceTheButtonIsUp) {
  const auto r = call("wait_pointer_release");
  // The reply already carries true; waiting for the button is left to whoever receives this kind.
  EXPECT_EQ(r.kind, CommandReply::Kind::WhenPointerReleased);
  EXPECT_EQ(r.value, json::value(true));
}

TEST_F(Commands, UnknownNamesAreDeclined) {
  // Near misses of quit_app, an empty name and a name with a prefix must all fall through, since
  // names are compared whole and by case.
  for (const char* name : {"Quit_app", "QUIT_APP", "quit", "", "plugin:fs|write_file"}) {
    auto r = call(name);
    EXPECT_EQ(r.kind, CommandReply::Kind::Unknown) << name;
    EXPECT_EQ(r.error, "command " + std::string(name) + " not found");
  }
  // None of the similar names may have triggered an exit.
  EXPECT_TRUE(host.exits.empty());
}

}  // namespace
}  // namespace quarvel::desktop
