/*
 * Checks the log line, the sizes of binary tile frames and the answers given when a workspace
 * holds no capture. Apart from the log line, requests enter as JSON through a test client whose
 * sink keeps the sent frames for inspection.
 */
#include "session/capture_requests.h"

#include <gtest/gtest.h>

#include <cstring>

#include "session/test_session.h"

namespace quarvel::session {
namespace {

using testing::Client;
using testing::test_state;

TEST(CaptureRequests, TileLogLine) {
  struct Case {
    double spp;
    uint32_t width;
    size_t channels;
    const char* want;
  };
  // The first case rounds 0.4 down to 0, the second 1234.7 up to 1235. The width of 10000 is
  // logged as asked for, although a frame has at most 8192 columns.
  const Case cases[] = {
      {0.4, 100, 2, "tile id=5 spp=0 w=100 ch=2 render=12µs send=3µs"},
      {1234.7, 10000, 0, "tile id=5 spp=1235 w=10000 ch=0 render=12µs send=3µs"},
  };
  for (const auto& c : cases) {
    req::Tile t;
    t.id = 5;
    t.spp = c.spp;
    t.width = c.width;
    t.channels.assign(c.channels, 0);
    EXPECT_EQ(tile_log_line(t, 12, 3), c.want);
  }
}

TEST(CaptureRequests, TileFramesAreBoundedAndSentWhole) {
  Client c(test_state());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"egret"})"));
  c.sink.frames.clear();
  ASSERT_TRUE(c.send(R"({"type":"tile","id":9,"first":0,"spp":1,"width":10000,"channels":[0,1,99]})"));
  ASSERT_EQ(c.sink.frames.size(), 1u);
  ASSERT_FALSE(c.sink.frames[0].text) << c.sink.frames[0].json;
  const auto& frame = c.sink.frames[0].bytes;
  // Eight bytes of header, then 3 rows of 8192 columns at 4 bytes each: 98312 bytes.
  EXPECT_EQ(frame.size(), 8u + 3 * 8192 * 4);  // width limited to 8192; an unknown channel is a row of zeros
  uint32_t id;
  std::memcpy(&id, frame.data() + 4, 4);
  EXPECT_EQ(id, 9u);
  ASSERT_TRUE(c.send(R"({"type":"tile","id":10,"first":0,"spp":1,"width":10,"channels":[]})"));
  EXPECT_EQ(c.sink.frames.back().bytes.size(), 8u);

  // A huge channel list cannot make an unbounded frame.
  std::string many = R"({"type":"tile","id":11,"first":0,"spp":1,"width":8192,"channels":[0)";
  // With the leading 0 this makes 5001 channels, of which 1024 get a row.
  for (int i = 0; i < 5000; ++i) many += ",0";
  many += "]}";
  ASSERT_TRUE(c.send(many));
  EXPECT_EQ(c.sink.frames.back().bytes.size(), 8u + 1024u * 8192 * 4);
}

TEST(CaptureRequests, DataRequestsWithoutCapture) {
  Client c(test_state());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"egret"})"));
  // Drops what opening the workspace sent, so the comparisons below see only answers to their own
  // requests.
  c.take_texts();
  c.workspace_events();
  ASSERT_TRUE(c.send(R"({"type":"next_transition","id":4,"channel":0,"from":10,"dir":-1})"));
  EXPECT_EQ(c.take_texts(), std::vector<std::string>{R"({"type":"next_transition","id":4,"sample":null})"});
  c.sink.frames.clear();
  ASSERT_TRUE(c.send(R"({"type":"transitions","id":6,"channel":0,"from":0,"to":100})"));
  ASSERT_EQ(c.sink.frames.size(), 1u);
  // The id 6 stands in bytes 4 to 7, lowest byte first, and no transition data follows the twelve
  // bytes.
  EXPECT_EQ(c.sink.frames[0].bytes, (std::vector<uint8_t>{0x36, 0x4C, 0x56, 0x51, 6, 0, 0, 0, 0, 0, 0, 0}));
  // Nothing runs: a stop is silent and leaves the log alone.
  ASSERT_TRUE(c.send(R"({"type":"stop_capture"})"));
  EXPECT_TRUE(c.take_texts().empty());
  EXPECT_TRUE(c.workspace_events().empty());
}

}  // namespace
}  // namespace quarvel::session
