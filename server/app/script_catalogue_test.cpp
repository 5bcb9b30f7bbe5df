/*
 * Drives the watcher through a real folder and a subscribed client, then checks the conversion to
 * the client record by itself. The watcher test reads both the event text and the stored list,
 * since each publication has to update the two together.
 */
#include "app/script_catalogue.h"

#include <chrono>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

namespace quarvel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Library {
  Library() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("quarvel-catalogue-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
  }
  ~Library() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
  fs::path dir;
};

// A timeout yields an empty string, so a missing message fails the caller's text checks instead of
// hanging the test.
std::string next_text(ServerEvents::Receiver& r) {
  auto m = r.recv_for(5s);
  return m.is_message() ? *m.message() : std::string();
}

TEST(CatalogueWatcher, PublishesFirstScanAndChangesAfterAPoke) {
  Library lib;
  lib.write("b.js", "function on_decode_signals() {}");
  lib.write("A.js", "<NAME>Alpha</NAME>");
  auto state = std::make_shared<ServerState>(ServerStateInit{.library_dir = lib.dir});
  // Subscribing comes before the start, or the first scan could be published with nobody
  // listening.
  auto client = state->events.subscribe();
  start_catalogue_watcher(state);

  const std::string first = next_text(client);
  EXPECT_NE(first.find("\"type\":\"scripts\""), std::string::npos) << first;
  EXPECT_LT(first.find("A.js"), first.find("b.js"));
  auto list = state->scripts.copy();
  ASSERT_EQ(list.size(), 2u);
  // Alpha comes from the NAME tag in A.js, while the decode capability of b.js comes from the
  // function it defines.
  EXPECT_EQ(list[0].name, "Alpha");
  EXPECT_TRUE(list[1].capabilities.decode);

  lib.write("c.js", "x");
  notify_library_changed(*state);
  const std::string second = next_text(client);
  EXPECT_NE(second.find("c.js"), std::string::npos);
  EXPECT_EQ(state->scripts.copy().size(), 3u);

  // Nothing changed: a poke publishes nothing.
  notify_library_changed(*state);
  EXPECT_TRUE(client.recv_for(500ms).is_empty());
  // The watcher has to end before `lib` deletes the folder it scans.
  EXPECT_TRUE(state->gate.close(5s));
}

TEST(CatalogueWatcher, ConversionCarriesOriginAndGrant) {
  scriptlib::ScriptInfo info;
  info.file_name = "u.js";
  info.origin = scriptlib::ScriptOrigin{"https://h/u.js", "1", true};
  info.file_access = true;
  LibraryScriptInfo out = to_library_info(info);
  EXPECT_EQ(out.origin_url, "https://h/u.js");
  EXPECT_TRUE(out.modified);
  EXPECT_TRUE(out.file_access);
  // A script without an origin gives an empty URL.
  EXPECT_EQ(to_library_info(scriptlib::ScriptInfo{}).origin_url, "");
}

}  // namespace
}  // namespace quarvel::app
