#include "scriptlib/proxy.h"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "scriptlib/http_client.h"
#include "scriptlib/loopback_server.h"
#include "scriptlib/online_list.h"
#include "scriptlib/test_folder.h"

namespace quarvel::scriptlib {
namespace {

using testing::LoopbackServer;
using testing::TestFolder;

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ResolveProxy, Manual) {
  struct Case {
    ProxySettings s;
    std::optional<std::string> address, display, note;
  };
  const Case cases[] = {
      {{ProxyMode::manual, " proxy.lan ", 3128, "", ""}, "http://proxy.lan:3128", "http://proxy.lan:3128", std::nullopt},
      {{ProxyMode::manual, "proxy.lan", 0, "", ""}, "http://proxy.lan", "http://proxy.lan",
       "No proxy port set: port 80 is assumed."},
      {{ProxyMode::manual, "proxy.lan", 8080, "ann", ""}, "http://ann:@proxy.lan:8080", "http://ann:***@proxy.lan:8080",
       std::nullopt},
      {{ProxyMode::manual, "proxy.lan", 8080, "ann", "s3cret"}, "http://ann:s3cret@proxy.lan:8080",
       "http://ann:***@proxy.lan:8080", std::nullopt},
      {{ProxyMode::manual, "socks5://proxy.lan", 0, "", ""}, std::nullopt, std::nullopt,
       "SOCKS proxies are not supported"},
      {{ProxyMode::manual, "https://proxy.lan", 1, "", ""}, std::nullopt, std::nullopt, "unsupported scheme \"https\""},
      {{ProxyMode::manual, "proxy.lan", 1, "a:b", "x"}, std::nullopt, std::nullopt, "A proxy username cannot contain ':'."},
      {{ProxyMode::manual, "  ", 1, "", ""}, std::nullopt, std::nullopt, "No proxy host set: connections go direct."},
      {{ProxyMode::manual, "HTTP://Proxy.lan", 1, "", ""}, "http://Proxy.lan:1", "http://Proxy.lan:1", std::nullopt},
      {{ProxyMode::direct, "proxy.lan", 1, "", ""}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ResolvedProxy r = resolve_proxy(c.s, env_of({}));
    EXPECT_EQ(r.address, c.address) << c.s.host;
    EXPECT_EQ(r.display, c.display) << c.s.host;
    EXPECT_EQ(r.note, c.note) << c.s.host;
  }
}

TEST(ResolveProxy, SystemFromTheEnvironment) {
  const ProxySettings system{};
  ResolvedProxy r = resolve_proxy(system, env_of({{"HTTPS_PROXY", " http://u:pw@p.lan:8080/ "},
                                                  {"http_proxy", "http://other:1"}, {"no_proxy", "localhost"}}));
  EXPECT_EQ(r.address, "http://u:pw@p.lan:8080");
  EXPECT_EQ(r.display, "http://u:***@p.lan:8080");
  EXPECT_EQ(r.proxy_url, "http://p.lan:8080");
  EXPECT_EQ(r.user, "u");
  EXPECT_EQ(r.password, "pw");
  EXPECT_EQ(r.no_proxy, "localhost");
  EXPECT_FALSE(r.note);

  r = resolve_proxy(system, env_of({{"https_proxy", "  "}, {"http_proxy", "p.lan:3128"}}));
  EXPECT_EQ(r.address, "http://p.lan:3128");

  r = resolve_proxy(system, env_of({{"https_proxy", "socks5://u:secret@p.lan"}}));
  EXPECT_FALSE(r.address);
  EXPECT_EQ(r.note, "System proxy \"socks5://u:***@p.lan\" unusable: SOCKS proxies are not supported.");

  EXPECT_FALSE(resolve_proxy(system, env_of({})).address);
}

TEST(MaskProxyPassword, Forms) {
  EXPECT_EQ(mask_proxy_password("http://u:p@h:1"), "http://u:***@h:1");
  EXPECT_EQ(mask_proxy_password("http://u@h"), "http://u:***@h");
  EXPECT_EQ(mask_proxy_password("http://h:1"), "http://h:1");
  EXPECT_EQ(mask_proxy_password("u:p@h"), "u:p@h");
  EXPECT_EQ(mask_proxy_password("http://u:p@x@h"), "http://u:***@h");
}

TEST(ProxyRoute, DownloadsGoThroughTheProxyWithCredentialsKeptApart) {
  TestFolder site, record_dir, lib;
  site.write("a.js", "<NAME>A</NAME><VERSION>1</VERSION>");
  LoopbackServer origin({"serve", site.path().string()});
  const std::string record = (record_dir.path() / "seen.txt").string();
  LoopbackServer proxy({"proxy", "ann:pa:ss@w0rd", record});
  ASSERT_GT(proxy.port(), 0);

  ProxySettings manual{ProxyMode::manual, "127.0.0.1", static_cast<std::uint16_t>(proxy.port()), "ann", "pa:ss@w0rd"};
  auto report = library::install_scripts(lib.path(), {OnlineScript{"A", "1", origin.url("/a.js")}}, false, manual);
  ASSERT_EQ(report.installed, (std::vector<std::string>{"a.js"})) << (report.failed.empty() ? "" : report.failed[0].second);
  EXPECT_EQ(record_dir.read("seen.txt"), origin.url("/a.js") + "\n");

  ProxySettings wrong = manual;
  wrong.password = "bad-secret";
  auto refused = library::http_get_text(origin.url("/a.js"), wrong);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().find("bad-secret"), std::string::npos);

  // Nothing in the library folder carries the password.
  for (const auto& f : std::filesystem::directory_iterator(lib.path())) {
    std::ifstream in(f.path(), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text.find("w0rd"), std::string::npos) << f.path();
  }
}

}  // namespace
}  // namespace quarvel::scriptlib
