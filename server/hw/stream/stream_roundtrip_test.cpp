// The streams the simulators send, parsed back: the captured channels equal
// the test waveform sample for sample.
#include <gtest/gtest.h>

#include "hw/egret/protocol.h"
#include "hw/heron/protocol.h"
#include "sim/waveform/stream_sources.h"
#include "sim/waveform/test_waveform.h"

namespace quarvel::hw {
namespace {

using sim::ChannelTrace;

// Rebuilds each channel's trace from what the window hands out.
struct TraceSink {
  std::vector<ChannelTrace> traces = std::vector<ChannelTrace>(9);
  std::vector<bool> pushed = std::vector<bool>(9, false);
  uint64_t start = 0, trigger = 0, length = 0, held = 0;
  int starts = 0;
  // Here `s` is the stream position that fixed the window and `st` the window's first sample.
  // Earlier traces are not cleared, so a sink serves one window.
  void window_started(uint64_t s, uint64_t st, uint64_t, uint64_t len) {
    ++starts;
    trigger = s;
    start = st;
    length = len;
  }
  void push(uint64_t pos, uint32_t ch, bool level) {
    // The first change tells the level before it: a change to high means the channel started low.
    if (!pushed[ch]) traces[ch].start = !level;
    pushed[ch] = true;
    traces[ch].changes.push_back(pos);
  }
  void hold(uint64_t end, uint32_t levels, bool) {
    held = end;
    // A channel without a change has kept one level throughout, so the held level is also its
    // start level.
    for (uint32_t ch = 0; ch < 9; ++ch)
      if (!pushed[ch]) traces[ch].start = (levels >> ch) & 1;
  }
};

template <class Source, class Parser>
void run(Source source, Parser& parser, size_t chunk) {
  std::vector<uint8_t> buf;
  // The bound ends the loop for a parser that never finishes; the caller then fails on done().
  for (int i = 0; i < 10000 && !parser.done(); ++i) {
    // The source appends, so old bytes left here would be fed twice.
    buf.clear();
    source.append(buf, chunk);
    parser.feed(buf);
    parser.publish(true);
  }
}

TEST(StreamRoundTrip, HeronWordsWithAndWithoutTrigger) {
  // Waveform sample `first` is stream sample 1.
  const uint64_t first = 1000, samples = 100000;
  struct Case {
    bool trigger;
    uint64_t trigger_at;
  } cases[] = {{false, first}, {true, first + 50000}, {true, first + 3000}};
  for (const auto& c : cases) {
    heron::Settings s;
    s.samples = samples;
    s.pre_trigger = 0.25f;
    if (c.trigger) s.trigger.a = {TriggerDef::Edge{8, true}};
    TraceSink sink;
    heron::StreamParser<TraceSink> parser(sink, s);
    run(sim::HeronWordSource(first, c.trigger_at), parser, 4097);
    ASSERT_TRUE(parser.done());
    const uint64_t pre = heron::window_plan(s).pre;
    const uint64_t trigger_stream = c.trigger_at - first + 1;
    // Both ends must agree: a window finished by its post-trigger count alone could have been held
    // short of its length.
    EXPECT_EQ(sink.held, sink.length);
    if (!c.trigger) {
      // Positions 0 to `length` both count, hence length + 1 samples.
      EXPECT_EQ(sink.traces, sim::expected_traces(first, sink.length + 1));
    } else if (trigger_stream > pre) {
      // With a `pre` of 25000, a trigger at waveform sample 51000 is stream sample 50001; the
      // window starts at stream sample 25001, which is waveform sample 26000.
      EXPECT_EQ(sink.traces, sim::expected_traces(c.trigger_at - pre, sink.length + 1));
    } else {
      // An early trigger: position 0 holds the first word's levels.
      EXPECT_EQ(sink.start, 0u);
      // Position p is waveform sample first + p - 1, so the trace covers one sample less and each
      // change moves up by one, from 7 to 8 for example.
      auto want = sim::expected_traces(first, sink.length);
      for (auto& t : want)
        for (auto& p : t.changes) ++p;
      EXPECT_EQ(sink.traces, want);
    }
  }
}

TEST(StreamRoundTrip, EgretFramesWithAndWithoutTrigger) {
  const uint64_t first = 500, samples = 100000;
  // The device marks its samples from the trigger on; without a trigger
  // it fires right after its pre-trigger fill.
  for (uint64_t trigger_at : {first + 100, first + 40000}) {
    egret::Settings s;
    s.samples = samples;
    s.sample_rate = 125000000;
    s.pre_trigger = 0.25f;
    // The smaller offset stands for the run without a trigger, so its settings get none.
    const bool triggered = trigger_at != first + 100;
    if (triggered) s.trigger.a = {TriggerDef::Edge{8, true}};
    TraceSink sink;
    egret::FrameParser<TraceSink> parser(sink, s);
    sim::EgretFrameSource source(first, trigger_at);
    std::vector<uint8_t> buf;
    for (int i = 0; i < 10000 && !parser.done(); ++i) {
      buf.clear();
      source.append(buf, 4000);
      // The loop is written out because `run` ignores what feed() returns, and here a refused
      // buffer must fail the test.
      ASSERT_TRUE(parser.feed(buf));
      parser.publish(true);
    }
    ASSERT_TRUE(parser.done());
    const uint64_t x = trigger_at - egret::window_plan(s).pre;
    EXPECT_EQ(sink.traces, sim::expected_traces(x, sink.length + 1)) << trigger_at;
  }
}

}  // namespace
}  // namespace quarvel::hw
