// trs_read_clocked gives what the loop of per-call reads of its description gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/decoder/catalogue_test_util.h"
#include "script/decoder/clocked_loop_js.h"

namespace quarvel::script {
namespace {

using namespace quarvel::script::test_support;
using ::testing::ElementsAre;

// Every call's events logged, one line a call, until a call has no more.
const char* kReadAll = R"(
function read_all(clock, data, bits, most, restart) {
  const Q = Quarvel;
  for (let k = 0; k < 10000; k++) {
    const r = Q.trs_read_clocked(clock, data, bits, most, restart && k === 0);
    Q.console_info_msg([r.count, r.more, r.kinds, r.samples, r.starts, r.values].join("|"));
    if (!r.more) break;
  }
}
)";

std::vector<std::string> logged(const std::vector<Edges>& lines, const std::string& body, bool loop) {
  uint64_t end = 0;
  for (const Edges& e : lines) end = std::max(end, e.back().first + 4);
  Harness h;
  for (const Edges& e : lines) h.stores.push_back(store_of(e, end));
  const std::string source = std::string(kReadAll) + "function on_decode_signals() {\n" + body + "\n}\n" + (loop ? kClockedLoop : "");
  EXPECT_EQ(h.run(source), "");
  return h.log;
}

// Clock on channel 0, data on 1: a bus of conditions and bits whose
// entries meet on one sample, repeat levels and frame nothing.
std::vector<Edges> bus() {
  Edges clk{{0, true}}, dat{{0, true}};
  uint64_t t = 10;
  auto c = [&](bool l, uint64_t at) { clk.emplace_back(at, l); };
  auto d = [&](bool l, uint64_t at) { dat.emplace_back(at, l); };
  // Before any START: clock pulses and a data rise and fall while it is high (no STOP).
  c(false, t), d(false, t + 1), c(true, t + 2), d(true, t + 3), c(false, t + 4), c(true, t + 6);
  t += 10;
  d(false, t);  // START, held until the clock falls
  c(false, t + 2);
  for (int bit = 0; bit < 20; ++bit, t += 8) {
    const bool v = (0x5A3C1 >> bit) & 1;
    // The data changes on the fall's sample, on the rise's sample, or between.
    const uint64_t at = bit % 3 == 0 ? t + 2 : bit % 3 == 1 ? t + 6 : t + 4;
    d(v, at);
    c(true, t + 6);
    if (bit == 7) c(true, t + 6);  // a clock entry that repeats its level
    c(false, t + 10);
  }
  d(true, t + 4);  // a repeated START, held until the clock falls
  c(true, t + 6);
  d(false, t + 7);
  c(false, t + 8);
  t += 8;
  c(true, t + 6);
  d(true, t + 8);  // STOP
  t += 12;
  d(false, t);  // START and STOP, twice, with no clock fall
  d(true, t + 1);
  d(false, t + 2);
  d(true, t + 3);
  d(false, t + 4);  // START, the data's rise and fall on one sample (a STOP and a START)
  d(true, t + 6);
  d(false, t + 6);
  c(false, t + 8);
  c(true, t + 10);
  c(false, t + 12);
  d(true, t + 13);
  c(true, t + 14);  // the capture ends inside a word
  return {clk, dat};
}

TEST(ClockedReads, GiveWhatTheirLoopOfPerCallReadsGives) {
  const auto lines = bus();
  // Words of 9, 3 and 1 bits, events split over calls (two left for a
  // condition that ends a held start), the lines as given the other way
  // round, a call that starts again, and a channel with no entries.
  const std::string body =
      "read_all(0, 1, 9, undefined, true); read_all(0, 1, 3, 2, true); read_all(0, 1, 1, 3, true);"
      "read_all(0, 1, 9, 5, true); read_all(1, 0, 9, 4096, true); read_all(0, 7, 9, 4096, true);"
      "const r = Quarvel.trs_read_clocked(0, 1, 9, 4, true); Quarvel.console_info_msg(r.count);"
      "read_all(0, 1, 9, 4, false); read_all(0, 1, 9, 4096, true);";
  const auto native = logged(lines, body, false);
  EXPECT_EQ(native, logged(lines, body, true));
  ASSERT_GE(native.size(), 2u);
  // The pulses before the first START frame nothing; its event comes with the clock's fall.
  // The pulses before the first START frame nothing; a START's event comes
  // with the clock's fall after it or with the next condition.
  EXPECT_EQ(native[0],
            "[info] 12|false|0,3,3,1,2,0,2,0,2,0,2,0|22,90,162,188,196,201,201,203,203,206,206,208|"
            "20,22,94,187,194,200,194,202,194,204,194,206|-1,263,278,-1,-1,-1,-1,-1,-1,-1,-1,-1");
}

TEST(ClockedReads, GiveWhatTheirLoopGivesOnACaptureThatGrows) {
  const auto lines = bus();
  const uint64_t last = std::max(lines[0].back().first, lines[1].back().first) + 4;
  std::vector<std::string> out[2];
  for (int loop = 0; loop < 2; ++loop) {
    // Pieces cut inside words, conditions and samples that hold several entries.
    for (uint64_t first : {1u, 31u}) {
      Harness h;
      const std::string source = std::string(kReadAll) + "function on_decode_signals(resume) { read_all(0, 1, 9, 3, !resume); }\n" +
                                 (loop ? kClockedLoop : "");
      run_growing(h, source, {}, lines, {first, first + 17, first + 40, first + 41, last});
      out[loop].insert(out[loop].end(), h.log.begin(), h.log.end());
    }
  }
  EXPECT_EQ(out[0], out[1]);
  EXPECT_FALSE(out[0].empty());
}

TEST(ClockedReads, WrongArgumentsThrow) {
  const auto log = logged(bus(),
                          "for (const f of [() => Quarvel.trs_read_clocked(1, 1, 9), () => Quarvel.trs_read_clocked(0, 1, 0),"
                          "                 () => Quarvel.trs_read_clocked(0, 1, 33), () => Quarvel.trs_read_clocked(0, 1),"
                          "                 () => Quarvel.trs_read_clocked(0, 1, 9, Symbol())])"
                          "  try { f(); Quarvel.console_info_msg('read'); } catch (e) { Quarvel.console_info_msg('threw'); }",
                          false);
  EXPECT_THAT(log, ElementsAre("[info] threw", "[info] threw", "[info] threw", "[info] threw", "[info] threw"));
}

}  // namespace
}  // namespace quarvel::script
