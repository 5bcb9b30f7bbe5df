#include "scriptlib/online_list.h"

#include <memory>

#include <gtest/gtest.h>

#include "scriptlib/catalogue.h"
#include "scriptlib/ledger.h"
#include "scriptlib/loopback_server.h"
#include "scriptlib/test_folder.h"

namespace quarvel::scriptlib {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::TestFolder;

const ProxySettings kDirect{.mode = ProxyMode::direct};

TEST(ScriptList, ReadsEntries) {
  auto list = parse_script_list(R"(<?xml version="1.0"?>
<quarvel>
  <script url=" https://h/uart.js "><name> UART </name><version>1.2</version><author>Ann</author>
    <description>d</description><help_url>https://h/help</help_url>
    <release_notes><note>one</note><note>  </note><note>two</note></release_notes></script>
  <script url="https://h/spi.js" auth=" Bob "><name>SPI</name><release_notes> plain </release_notes></script>
  <script url="https://h/noname.js"><version>1</version></script>
  <script><name>nourl</name></script>
  <other><script url="https://h/deep.js"><name>deep</name></script></other>
</quarvel>)");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (OnlineScript{"UART", "1.2", "https://h/uart.js", "Ann", "d", "https://h/help", "one\ntwo"}));
  EXPECT_EQ((*list)[1].author, "Bob");
  EXPECT_EQ((*list)[1].release_notes, "plain");
  EXPECT_EQ((*list)[1].version, "");
}

TEST(ScriptList, Refusals) {
  EXPECT_EQ(parse_script_list("<other/>").error(), "unexpected root element <other>");
  EXPECT_FALSE(parse_script_list("<!DOCTYPE quarvel [<!ENTITY x \"y\">]><quarvel/>"));
  EXPECT_FALSE(parse_script_list("<quarvel>"));
}

TEST(ScriptVersion, Parsing) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> v;
  };
  const Case cases[] = {{"1.2", {{1, 2}}},     {" 1.10 ", {{1, 10}}}, {"2", {{2, 0}}},  {"+3.+4", {{3, 4}}},
                        {"1.2.3", std::nullopt}, {"1.", std::nullopt}, {"", std::nullopt}, {"a.1", std::nullopt},
                        {"18446744073709551616", std::nullopt}};
  for (const Case& c : cases) {
    auto v = parse_script_version(c.text);
    ASSERT_EQ(v.has_value(), c.v.has_value()) << c.text;
    if (v) {
      EXPECT_EQ(std::pair(v->major, v->minor), *c.v) << c.text;
    }
  }
}

TEST(NeedsUpdate, Decisions) {
  ScriptInfo local;
  local.file_name = "u.js";
  local.name = "UART";
  local.version = "1.2";
  const std::vector<ScriptInfo> idx{local};
  auto entry = [](const char* name, const char* version) { return OnlineScript{name, version, "https://h/x.js"}; };
  EXPECT_TRUE(library::needs_update(entry("other", "1"), idx));
  EXPECT_FALSE(library::needs_update(entry("UART", "1.2"), idx));
  EXPECT_TRUE(library::needs_update(entry("UART", "1.10"), idx));
  EXPECT_FALSE(library::needs_update(entry("UART", "1.1"), idx));
  EXPECT_TRUE(library::needs_update(entry("UART", "1.2.3"), idx));
}

TEST(DownloadName, CheckedLikeScriptNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://h/a/uart.js", "uart.js"},   {"https://h/tool", "tool.js"},          {"https://h/x.js.js", "x.js"},
      {"https://h/s.js?v=1#top", "s.js"},   {"https://h/..", "script.js"},          {"https://h/", "script.js"},
      {"https://h/%2e%2e", "%2e%2e.js"},    {"https://h/a%0a.js", "a%0a.js"},       {"https://h/.hidden.js", "script.js"},
      {"https://h/c:x.js", "script.js"},
  };
  for (auto [url, name] : cases) EXPECT_EQ(library::download_file_name(url), name) << url;
}

struct Online {
  Online() : server({"serve", site.path().string()}) {}
  std::string url(const std::string& file) const { return server.url("/" + file); }
  OnlineScript entry(const std::string& name, const std::string& version, const std::string& file) const {
    return OnlineScript{name, version, url(file)};
  }
  TestFolder site;
  LoopbackServer server;
};

TEST(Install, NewOwnModifiedAndFailures) {
  Online online;
  online.site.write("uart.js", "<NAME>UART</NAME><VERSION>1.0</VERSION>");
  online.site.write("spi.js", "<NAME>SPI</NAME><VERSION>2.0</VERSION>");
  online.site.write("empty.js", "");
  TestFolder lib;
  lib.write("uart.js", "<NAME>something else</NAME>");  // takes the name, corresponds to nothing
  lib.write("mine.js", "<NAME>SPI</NAME> my own");      // no origin: the user's own

  auto report = library::install_scripts(
      lib.path(),
      {online.entry("UART", "1.0", "uart.js"), online.entry("SPI", "2.0", "spi.js"),
       online.entry("Empty", "", "empty.js"), online.entry("Gone", "", "gone.js")},
      false, kDirect);
  EXPECT_EQ(report.installed, (std::vector<std::string>{"uart(0).js"}));
  EXPECT_EQ(report.skipped_modified, (std::vector<std::string>{"mine.js"}));
  ASSERT_EQ(report.failed.size(), 2u);
  EXPECT_EQ(report.failed[0], (std::pair<std::string, std::string>{"Empty", "empty response body"}));
  EXPECT_EQ(report.failed[1].first, "Gone");
  EXPECT_NE(report.failed[1].second.find("404"), std::string::npos) << report.failed[1].second;
  EXPECT_EQ(lib.read("mine.js"), "<NAME>SPI</NAME> my own");
  EXPECT_FALSE(fs::exists(lib.path() / "empty.js"));

  const Ledger ledger = library::read_ledger(lib.path());
  ASSERT_EQ(ledger.entries.size(), 1u);
  const LedgerEntry& e = ledger.entries.at("uart(0).js");
  EXPECT_EQ(e.url, online.url("uart.js"));
  EXPECT_EQ(e.version, "1.0");
  EXPECT_EQ(e.sha1, sha1_hex(sha1_of("<NAME>UART</NAME><VERSION>1.0</VERSION>")));

  // Overwriting on request replaces the user's own copy too.
  report = library::install_scripts(lib.path(), {online.entry("SPI", "2.0", "spi.js")}, true, kDirect);
  EXPECT_EQ(report.installed, (std::vector<std::string>{"mine.js"}));
  EXPECT_EQ(lib.read("mine.js"), "<NAME>SPI</NAME><VERSION>2.0</VERSION>");
}

TEST(Install, ReplacingAGrantedScriptDropsTheGrant) {
  Online online;
  online.site.write("u.js", "<NAME>U</NAME><VERSION>1</VERSION>");
  TestFolder lib;
  ASSERT_EQ(library::install_scripts(lib.path(), {online.entry("U", "1", "u.js")}, false, kDirect).installed.size(), 1u);
  library::write_file_access(lib.path(), FileAccess{{"u.js"}});
  online.site.write("u.js", "<NAME>U</NAME><VERSION>2</VERSION> changed");
  ASSERT_EQ(library::install_scripts(lib.path(), {online.entry("U", "2", "u.js")}, false, kDirect).installed.size(), 1u);
  EXPECT_FALSE(file_access_granted(lib.path(), "u.js"));
}

TEST(Sync, CountsAndSkipsModified) {
  Online online;
  online.site.write("a.js", "<NAME>A</NAME><VERSION>1.0</VERSION>");
  online.site.write("b.js", "<NAME>B</NAME><VERSION>1.0</VERSION>");
  TestFolder lib;
  std::vector<OnlineScript> list{online.entry("A", "1.0", "a.js"), online.entry("B", "1.0", "b.js")};
  SyncCounts first = library::sync(lib.path(), list, kDirect);
  EXPECT_EQ(std::tuple(first.downloaded, first.updated, first.skipped, first.failed), std::tuple(2u, 0u, 0u, 0u));

  // A changes online; B changes online and was edited here.
  online.site.write("a.js", "<NAME>A</NAME><VERSION>1.1</VERSION>");
  online.site.write("b.js", "<NAME>B</NAME><VERSION>1.1</VERSION>");
  online.site.write("c.js", "<NAME>C</NAME><VERSION>1</VERSION>");
  lib.write("b.js", "<NAME>B</NAME><VERSION>1.0</VERSION> edited");
  list = {online.entry("A", "1.1", "a.js"), online.entry("B", "1.1", "b.js"), online.entry("C", "1", "c.js")};
  SyncCounts second = library::sync(lib.path(), list, kDirect);
  EXPECT_EQ(std::tuple(second.downloaded, second.updated, second.skipped, second.failed), std::tuple(1u, 1u, 1u, 0u));
  EXPECT_EQ(lib.read("b.js"), "<NAME>B</NAME><VERSION>1.0</VERSION> edited");
  EXPECT_EQ(lib.read("a.js"), "<NAME>A</NAME><VERSION>1.1</VERSION>");
}

TEST(FetchList, FromTheLoopbackServerAndOffline) {
  Online online;
  online.site.write("script_list.xml", "<quarvel><script url=\"http://x/a.js\"><name>A</name></script></quarvel>");
  online.site.write("bad.xml", "<other/>");
  auto list = fetch_script_list(online.url("script_list.xml"), kDirect);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);
  auto bad = fetch_script_list(online.url("bad.xml"), kDirect);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "parse: unexpected root element <other>");
  auto refused = fetch_script_list("file:///etc/passwd", kDirect);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ScriptListError::Kind::network);
  auto dead = std::make_unique<LoopbackServer>(std::vector<std::string>{"serve", online.site.path().string()});
  const std::string gone = dead->url("/script_list.xml");
  dead.reset();
  auto offline = fetch_script_list(gone, kDirect);
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().kind, ScriptListError::Kind::network);
}

TEST(ImportUrl, EmptyAndOverwrite) {
  Online online;
  online.site.write("uart.js", "<NAME>UART</NAME><VERSION>1</VERSION>");
  TestFolder lib;
  EXPECT_EQ(library::import_script_url(lib.path(), "   ", kDirect).error(), "empty URL");
  lib.write("uart.js", "no name tag: its name is its file name");
  auto r = library::import_script_url(lib.path(), online.url("uart.js"), kDirect);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "uart.js");
  EXPECT_EQ(lib.read("uart.js"), "<NAME>UART</NAME><VERSION>1</VERSION>");
  EXPECT_FALSE(library::import_script_url(lib.path(), online.url("missing.js"), kDirect));
}

}  // namespace
}  // namespace quarvel::scriptlib
