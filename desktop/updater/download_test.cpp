/*
 * Checks the download code at two levels. The rule tests call the throttle, size, name and digest
 * functions directly with fixed inputs and made-up times, so they need no network or waiting. The
 * other tests run whole downloads, nearly all against a local HTTP server, and compare the
 * returned path or text, the file left in a temporary cache folder and the progress events the
 * fixture collected.
 */
#include "desktop/updater/download.h"

#include <gtest/gtest.h>

#include "desktop/core/test_support.h"
#include "desktop/updater/sha256.h"
#include "desktop/updater/test_http.h"

namespace quarvel::desktop {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpReply;
using testing::TempDir;
using testing::TestHttpServer;

constexpr std::string_view kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string digest_of(const std::string& s) {
  Sha256 h;
  h.add(s.data(), s.size());
  return h.hex();
}

// A repeatable binary body: the first bytes are 7, 138 and 13. As 131 is odd, every run of 256
// bytes holds each byte value once, zero and newline included, so text-style handling of the data
// would show up.
std::string body_of(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

TEST(UpdateDownloadRules, ProgressThrottle) {
  const auto t0 = std::chrono::steady_clock::time_point{};
  struct Read {
    uint64_t bytes;
    std::chrono::milliseconds at;
    // The received and total values expected from this read, or empty when the read must stay
    // silent.
    std::optional<std::pair<uint64_t, uint64_t>> event;
  };
  struct Case {
    uint64_t expected;
    std::vector<Read> reads;
  };
  // In the first case the read at 105 ms is reported because 105 ms have passed since the start.
  // The one at 150 ms is only 45 ms later and stays silent, and the one at 160 ms is reported
  // early because it reaches 300.
  const std::vector<Case> cases = {
      // Known size: one event per 100 ms, and one when it is reached.
      {300, {{100, 10ms, {}}, {100, 105ms, {{200, 300}}}, {50, 150ms, {}}, {50, 160ms, {{300, 300}}}}},
      // No size: every read.
      {0, {{10, 1ms, {{10, 10}}}, {10, 2ms, {{20, 20}}}}},
      // A size smaller than the body: every read once it is reached.
      {15, {{10, 1ms, {}}, {10, 2ms, {{20, 20}}}, {10, 3ms, {{30, 30}}}}},
  };
  for (const auto& c : cases) {
    // Each case needs its own throttle, since the byte count and the time of the last event carry
    // over from read to read.
    ProgressThrottle t(t0);
    t.set_expected(c.expected);
    for (const auto& r : c.reads) {
      auto got = t.on_read(r.bytes, t0 + r.at);
      ASSERT_EQ(got.has_value(), r.event.has_value()) << "expected " << c.expected << " at " << r.at.count();
      if (got) {
        EXPECT_EQ(std::make_pair(got->received, got->total), *r.event);
      }
    }
  }
}

TEST(UpdateDownloadRules, SizeNameAndDigestTexts) {
  // 18446744073709551615 is the largest uint64_t, so the next number up overflows and counts as
  // unknown.
  const std::vector<std::pair<std::string, uint64_t>> sizes = {
      {"123", 123}, {"+5", 5}, {" 42\r\n", 42}, {"++5", 0}, {"-1", 0}, {"abc", 0}, {"", 0}, {"12x", 0},
      {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 0}};
  for (const auto& [text, n] : sizes) EXPECT_EQ(expected_size(text), n) << text;

  // The last slash sits inside the query here, so only the text after it is left.
  EXPECT_EQ(download_name("https://h/dist/quarvel-6.0.20.tar.gz?sig=1/2"), "2");
  EXPECT_EQ(download_name("https://h/dist/q.tgz?a=b"), "q.tgz?a=b");
  // The fallback name is for an empty URL only; a trailing slash leaves the name empty.
  EXPECT_EQ(download_name("https://h/dist/"), "");
  EXPECT_EQ(download_name("plain"), "plain");
  EXPECT_EQ(download_name(""), "quarvel-update");

  EXPECT_TRUE(digest_matches(std::string(kAbcDigest), std::string(kAbcDigest)));
  std::string upper(kAbcDigest);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(digest_matches(upper, kAbcDigest));
  // The added space makes 65 characters against 64, so the length check alone refuses it.
  EXPECT_FALSE(digest_matches(" " + std::string(kAbcDigest), kAbcDigest));
  EXPECT_FALSE(digest_matches(std::string(kAbcDigest).substr(1), kAbcDigest));
  EXPECT_EQ(digest_of("abc"), kAbcDigest);
  EXPECT_EQ(digest_of(""), kEmptyDigest);
}

struct UpdateDownload : ::testing::Test {
  // Events are cleared first, so each check sees the latest download only. The target is a
  // subfolder of the temporary folder, which download_update creates itself when it is not there.
  std::variant<fs::path, std::string> get(const std::string& path, std::string sha256, std::stop_token stop = {}) {
    events.clear();
    return download_update({server.url(path), std::move(sha256), cache.path() / "cache"},
                           [this](const DownloadProgress& p) { events.push_back(p); }, stop);
  }
  fs::path file(const std::string& name) { return cache.path() / "cache" / name; }
  // Received bytes may never fall or pass the total, and the last event must show the full size on
  // both sides. The ASSERT leaves only this helper, not the test that called it.
  void expect_steady_events(uint64_t size) {
    ASSERT_FALSE(events.empty());
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_LE(events[i].received, events[i].total);
      if (i > 0) {
        EXPECT_GE(events[i].received, events[i - 1].received);
      }
    }
    EXPECT_EQ(events.back().received, size);
    EXPECT_EQ(events.back().total, size);
  }

  TestHttpServer server;
  TempDir cache;
  std::vector<DownloadProgress> events;
};

TEST_F(UpdateDownload, VerifiedFileWithProgressIntoTheCacheFolder) {
  const std::string body = body_of(600 * 1024);
  server.route("/dist/quarvel-6.0.20.tar.gz", HttpReply::of(body).in_pieces(32768, 5));
  // The digest is passed in upper case to show that a whole download, too, ignores its case.
  std::string upper = digest_of(body);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto r = get("/dist/quarvel-6.0.20.tar.gz", upper);
  // The text after << is evaluated only when the assertion fails, so std::get<std::string> does
  // not throw on a result that holds a path.
  ASSERT_TRUE(std::holds_alternative<fs::path>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<fs::path>(r), file("quarvel-6.0.20.tar.gz"));
  EXPECT_EQ(testing::read_file(std::get<fs::path>(r)), body);
  expect_steady_events(body.size());
  // Throttled: far fewer events than reads, and the size was known throughout.
  EXPECT_LT(events.size(), 12u);
  for (const auto& e : events) EXPECT_EQ(e.total, body.size());

  // The same name again replaces the file.
  server.route("/dist/quarvel-6.0.20.tar.gz", HttpReply::of("abc"));
  // The new body is 3 bytes against 614400 before, so an exact match proves that the old file was
  // truncated and not just overwritten at its start.
  r = get("/dist/quarvel-6.0.20.tar.gz", std::string(kAbcDigest));
  ASSERT_TRUE(std::holds_alternative<fs::path>(r));
  EXPECT_EQ(testing::read_file(file("quarvel-6.0.20.tar.gz")), "abc");
}

TEST_F(UpdateDownload, WithoutContentLengthEveryReadIsReported) {
  const std::string body = body_of(200 * 1024);
  HttpReply reply = HttpReply::of(body).in_pieces(16384, 2);
  reply.content_length = "";
  server.route("/q.tgz", reply);
  auto r = get("/q.tgz", digest_of(body));
  ASSERT_TRUE(std::holds_alternative<fs::path>(r)) << std::get<std::string>(r);
  expect_steady_events(body.size());
  // With no usable size the expected value stays 0, so each event's total is simply the bytes
  // received so far.
  for (const auto& e : events) EXPECT_EQ(e.total, e.received);
  // In reads of 65536 bytes, 204800 bytes take four, and the closing event adds one, so three is a
  // loose lower bound.
  EXPECT_GE(events.size(), 3u);
}

TEST_F(UpdateDownload, EmptyBodyAndRedirects) {
  server.route("/empty", HttpReply::of(""));
  auto r = get("/empty", std::string(kEmptyDigest));
  ASSERT_TRUE(std::holds_alternative<fs::path>(r)) << std::get<std::string>(r);
  // No body callback runs for an empty reply. The file comes from the end of the headers, and the
  // single event is the closing one.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].received, 0u);
  EXPECT_EQ(events[0].total, 0u);
  EXPECT_TRUE(fs::exists(file("empty")));

  HttpReply moved = HttpReply::of("elsewhere");
  moved.status = 302;
  moved.location = "/dist/pkg.tgz";
  server.route("/moved/pkg", moved);
  server.route("/dist/pkg.tgz", HttpReply::of("abc"));
  r = get("/moved/pkg", std::string(kAbcDigest));
  ASSERT_TRUE(std::holds_alternative<fs::path>(r)) << std::get<std::string>(r);
  // Named after the URL asked for, not the one it moved to.
  EXPECT_EQ(std::get<fs::path>(r), file("pkg"));
  // The redirect's own 9-byte body must be neither written nor counted; only the 3 bytes of "abc"
  // are.
  expect_steady_events(3);
}

TEST_F(UpdateDownload, MismatchDeletesTheFile) {
  server.route("/pkg.tgz", HttpReply::of("abc"));
  // The body is right and only the expected text is off by a leading space, which the failure text
  // must repeat unchanged.
  const std::string wrong = " " + std::string(kAbcDigest);
  auto r = get("/pkg.tgz", wrong);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "the download does not match what the manifest describes (expected " + wrong +
                                           ", got " + std::string(kAbcDigest) + "); nothing was installed");
  EXPECT_FALSE(fs::exists(file("pkg.tgz")));
}

TEST_F(UpdateDownload, FailuresAndTheirTexts) {
  // An error status names the URL and the code; no file is made.
  auto r = get("/missing.tgz", std::string(kAbcDigest));
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  const std::string url = server.url("/missing.tgz");
  // The URL appears twice: first as the one asked for, then as the one that answered. They are
  // equal here because nothing redirected.
  EXPECT_EQ(std::get<std::string>(r), "could not reach " + url + ": " + url + " answered with HTTP status 404");
  EXPECT_FALSE(fs::exists(file("missing.tgz")));
  EXPECT_TRUE(events.empty());

  // No name: the cache folder itself cannot be the file.
  server.route("/dist/", HttpReply::of("abc"));
  // The empty name leaves the folder's own path as the file to open, so fopen fails and the
  // system's text is returned as it stands.
  r = get("/dist/", std::string(kAbcDigest));
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "Is a directory");

  // A name of dots is refused before anything is fetched.
  const int before = server.requests();
  r = get("/dist/..", std::string(kAbcDigest));
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "the download's name cannot be used as a file name: ..");
  // An unchanged request count shows that the name was checked before any connection was made.
  EXPECT_EQ(server.requests(), before);

  // A connection that drops inside the body keeps what was written.
  HttpReply cut = HttpReply::of(body_of(100000)).in_pieces(10000, 0);
  cut.cut_after = 30000;
  server.route("/cut.tgz", cut);
  r = get("/cut.tgz", std::string(kAbcDigest));
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_TRUE(std::get<std::string>(r).starts_with("the download stopped: ")) << std::get<std::string>(r);
  // The full 30000 bytes are on disk because the file is closed, and so flushed, on the failure
  // path as well.
  EXPECT_EQ(fs::file_size(file("cut.tgz")), 30000u);

  // Only http and https.
  events.clear();
  // Called directly because get() would turn the path into a URL on the test server. That also
  // means the events have to be cleared by hand.
  r = download_update({"file:///etc/hostname", std::string(kAbcDigest), cache.path() / "cache"},
                      [this](const DownloadProgress& p) { events.push_back(p); }, {});
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_TRUE(std::get<std::string>(r).starts_with("could not reach file:///etc/hostname: ")) << std::get<std::string>(r);
  EXPECT_FALSE(fs::exists(file("hostname")));
}

TEST_F(UpdateDownload, AStopRequestEndsASlowDownload) {
  server.route("/slow.tgz", HttpReply::of(body_of(1 << 20)).in_pieces(1024, 20));
  std::stop_source stop;
  // The stop has to arrive while the body is still coming in, so the reply must take longer than
  // 200 ms. The thread is declared after the stop source and so joins before that is destroyed.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const auto t0 = std::chrono::steady_clock::now();
  auto r = get("/slow.tgz", std::string(kAbcDigest), stop.get_token());
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "the download was cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

}  // namespace
}  // namespace quarvel::desktop
