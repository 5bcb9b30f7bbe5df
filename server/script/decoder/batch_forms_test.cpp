// The batch forms of the decoder API give what their per-call forms give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/decoder/decoder_test_util.h"

namespace quarvel::script {
namespace {

using ::testing::ElementsAre;
using namespace quarvel::script::test_support;

// What a run wrote: every item with its points, the hex bytes, the packets and the log.
struct Written {
  // The items are copies, as are the other members, so a result can be compared after the harness
  // that made it is gone. The two runs of a test are therefore never alive side by side.
  std::vector<DecItem> items;
  std::vector<HexByte> hex;
  std::vector<Packet> packets;
  // The log also carries what a call returns: the scripts pass return values to console_info_msg,
  // so a difference in a returned count or array shows up here as a differing line.
  std::vector<std::string> log;
};

// Runs one script body in a Harness of its own, so no items, packets, pending item or log lines
// pass from one run to the next; only the stores are shared. A script error is reported with the
// body's text, but the check is not fatal and what was written up to then is still returned.
Written run_body(const std::vector<TrsStoreRef>& stores, const std::string& body) {
  Harness h;
  h.stores = stores;
  // The body sees the API under the short name Q. The newline before the closing brace keeps a
  // body that ends in a line comment from swallowing it.
  const std::string err = h.run("function on_decode_signals() { const Q = Quarvel;\n" + body + "\n}");
  EXPECT_EQ(err, "") << body;
  std::vector<Packet> packets;
  const auto snap = h.output->packets_snapshot();
  // The snapshot is read by index into a plain vector, which the test can then compare and print
  // as one value.
  for (size_t i = 0; i < snap.size(); ++i) packets.push_back(snap[i]);
  // The values follow the member order of Written, since this is an aggregate initialisation. Of
  // the hex page only the bytes are kept: its total and generation take no part in the comparison.
  return {h.output->items_from(0, INT64_MAX, 0), h.output->hex_page(0, 1000).bytes, std::move(packets), h.log};
}

// The assertions here are fatal for this function alone: a failure returns to the caller, whose
// loop goes on with its next case. The text in what is the one thing that tells which case failed.
void expect_same(const Written& batch, const Written& calls, const std::string& what) {
  // The sizes must agree before the loop, which indexes both vectors by the size of calls.items.
  // The same holds for the points of each item below.
  ASSERT_EQ(batch.items.size(), calls.items.size()) << what;
  for (size_t i = 0; i < calls.items.size(); ++i) {
    const DecItem &b = batch.items[i], &c = calls.items[i];
    // A tuple is compared instead of the whole DecItem so that a failure prints the differing
    // fields; the points are left out here and checked one by one below. A field added to DecItem
    // has to be added to this tuple as well, or a difference in it goes unnoticed.
    EXPECT_EQ(std::tie(b.start, b.end, b.channel, b.emphasis, b.content), std::tie(c.start, c.end, c.channel, c.emphasis, c.content))
        << what << " item " << i;
    ASSERT_EQ(b.points.size(), c.points.size()) << what << " item " << i;
    for (size_t k = 0; k < c.points.size(); ++k)
      EXPECT_EQ(std::tie(b.points[k].sample, b.points[k].kind), std::tie(c.points[k].sample, c.points[k].kind))
          << what << " item " << i << " point " << k;
  }
  EXPECT_EQ(batch.hex, calls.hex) << what;
  EXPECT_EQ(batch.packets, calls.packets) << what;
  // Both the order and the number of lines count, so a batch form that converts an argument twice,
  // or reports an error at another moment, differs here if the script logs at that point.
  EXPECT_EQ(batch.log, calls.log) << what;
}

// Builds channels 0 and 1; the place in the returned vector is the channel number the scripts use.
// All edges lie below 900 while both stores are built with 1000, which leaves a stretch without
// edges at the end.
std::vector<TrsStoreRef> two_channels() {
  // Channel 0 toggles at irregular places, channel 1 is a clock (rising at 10, 20, ...).
  std::vector<std::pair<uint64_t, bool>> data{{0, false}}, clk{{0, false}};
  // Starts at the level of the first entry, and the loop flips it before storing, so the entry on
  // sample 3 is already a rise.
  bool level = false;
  // 7919 leaves 7 when divided by 23, so the gaps are 1, 8, 15, 22, 6, 13, 20, ... and the edges
  // fall on 3, 4, 12, 27, 49, 55, 68, 88. As 23 is prime, 23 gaps in a row take each length from 1
  // to 23 once. The gap uses k before it is incremented. The expected texts of the
  // trs_read_changes test depend on these samples.
  for (uint64_t t = 3, k = 0; t < 900; t += 1 + (k * 7919) % 23, ++k) data.emplace_back(t, level = !level);
  // Rises on 10 to 890 and falls five samples later, 89 clock periods in all.
  for (uint64_t t = 10; t < 900; t += 10) {
    clk.emplace_back(t, true);
    clk.emplace_back(t + 5, false);
  }
  return {store_of(data, 1000), store_of(clk, 1000)};
}

// Each case is a pair of scripts that must write the same things. Where a reader is tested, the
// scripts also log the next transition and the next sampled bit after the calls, so the position
// and the sampler state left behind are compared too. Calling a reader three times in a row checks
// that each call resumes where the last one stopped.
TEST(BatchForms, EachGivesWhatItsPerCallFormGives) {
  const auto stores = two_channels();
  // The per-call script is the specification: it spells out rounding, clamping and stopping in
  // plain script code. In the trs_read_frames cases, for example, a frame whose end would reach
  // the available samples is put back with trs_get_previous, so the following call meets the same
  // start again. A start whose first bit is not at the level is skipped, unless quarters are asked
  // for and the samples at a quarter and three quarters of the step both have the level.
  struct Case {
    const char* what;
    // Initialised in this order, batch first. In the dec_frames_table case both scripts use a
    // batch call: the registered table is measured against the same table passed as an array. The
    // batch script changes the array after registering it, and key 4 must still have no entry, so
    // both stop at index 4. The literal 'p,,,,,p' holds six texts: keys without a packet text give
    // an empty one but keep their separator.
    std::string batch, calls;
  };
  const std::vector<Case> cases = {
      {"bit_sampler_read, counts clamped to 0..32, other channels and no sampler",
       "Q.bit_sampler_init(0, 2.5, 3.7); const a = [Q.bit_sampler_read(0, 20), Q.bit_sampler_read(0, 0), Q.bit_sampler_read(0, -4)];"
       "Q.bit_sampler_init(0, 700.5, 6); a.push(Q.bit_sampler_read(0, 40), Q.bit_sampler_next(0), Q.bit_sampler_read(7, 3));"
       "Q.console_info_msg(a.join(','));",
       "Q.bit_sampler_init(0, 2.5, 3.7); let v = 0; for (let i = 0; i < 20; i++) v += Q.bit_sampler_next(0) * 2 ** i;"
       "const a = [v, 0, 0]; Q.bit_sampler_init(0, 700.5, 6); v = 0;"
       "for (let i = 0; i < 32; i++) v += Q.bit_sampler_next(0) * 2 ** i; a.push(v, Q.bit_sampler_next(0), 0);"
       "Q.console_info_msg(a.join(','));"},
      {"dec_item_add_bit_points, halves rounded up as Math.round does, at most 1000 points",
       "Q.dec_item_new(0, 5, 900); Q.dec_item_add_bit_points(5, 2.5, 1.5, 12, 0xA5C); Q.dec_item_add_bit_points(-3, 0.5, 0, 5, 31);"
       "Q.dec_item_add_bit_points(1e3, 1 / 3, 0.5, 70, -1); Q.dec_item_end();"
       "Q.dec_item_new(0, 0, 1); for (let i = 0; i < 30; i++) Q.dec_item_add_bit_points(0, 1.25, 0, 40, 7); Q.dec_item_end();"
       "Q.dec_item_add_bit_points(0, 1, 0, 3, 7);",
       "Q.dec_item_new(0, 5, 900); for (let i = 0; i < 12; i++) Q.dec_item_add_sample_point(Math.round(5 + (1.5 + i) * 2.5), (0xA5C >> i) & 1 ? '1' : '0');"
       "for (let i = 0; i < 5; i++) Q.dec_item_add_sample_point(Math.round(-3 + (0 + i) * 0.5), '1');"
       "for (let i = 0; i < 64; i++) Q.dec_item_add_sample_point(Math.round(1e3 + (0.5 + i) * (1 / 3)), '1'); Q.dec_item_end();"
       "Q.dec_item_new(0, 0, 1); for (let j = 0; j < 30; j++) for (let i = 0; i < 40; i++) Q.dec_item_add_sample_point(Math.round(0 + (0 + i) * 1.25), i < 3 ? '1' : '0');"
       "Q.dec_item_end();"},
      {"dec_items_add: a pending item is ended first, a refused range ends the item before it, the shortest array counts",
       "Q.dec_item_new(1, 1, 2); Q.dec_item_add_content('pending');"
       "Q.dec_items_add([0, 1, 0, 1], [10, 20, 30, 40, 50], [15, 25, 29, 45], ['a', 'b', 'c', 'd']);"
       "Q.dec_items_add([], [1], [2], ['none']); Q.hex_view_add_byte(0, 1, 0, 7);",
       "Q.dec_item_new(1, 1, 2); Q.dec_item_add_content('pending');"
       "const c = [0, 1, 0, 1], s = [10, 20, 30, 40], e = [15, 25, 29, 45], t = ['a', 'b', 'c', 'd'];"
       "for (let i = 0; i < 4; i++) { Q.dec_item_new(c[i], s[i], e[i]); Q.dec_item_add_content(t[i]); Q.dec_item_end(); }"
       "Q.hex_view_add_byte(0, 1, 0, 7);"},
      {"hex_view_add_bytes: the last item range for 1 and 0, values cut to a byte",
       "Q.dec_item_new(0, 100, 200); Q.hex_view_add_bytes([0, 1, 2], [1, 5, 7], [0, 6], [300, -1, 9]);",
       "Q.dec_item_new(0, 100, 200); Q.hex_view_add_byte(0, 1, 0, 300); Q.hex_view_add_byte(1, 5, 6, -1);"},
      {"number arrays: integers, fractions, texts, a sparse array and a conversion that shortens the array",
       "const v = [1, 2.5, '7', {valueOf() { v.length = 1; return 9; }}, 4, 300], s = [];"
       "s[5] = 6; s[0] = 1; s[1] = 2; s[2] = 3; s[3] = 4; s[4] = 5; Q.hex_view_add_bytes([0, 0, 1, 1, 0, 0], s, s, v);",
       "for (const [c, s, v] of [[0, 1, 1], [0, 2, 2], [1, 3, 7], [1, 4, 9], [0, 5, undefined], [0, 6, undefined]])"
       "  Q.hex_view_add_byte(c, s, s, v);"},
      {"sync_decode_words: the words chained sync_decode calls read, up to the stop sample and the count",
       "for (const [e, m, w, stop, most] of [[1, 1, 8, -1, 1000], [0, 0, 5, 455, 1000], [2, 1, 3, -1, 7]]) {"
       "  const r = Q.sync_decode_words(1, [0, 1], 3, e, m, w, stop, most);"
       "  Q.console_info_msg(r.count + '|' + r.unsigned_words.join(',') + '|' + r.start_samples.join(',') + '|' +"
       "                     r.end_samples.join(',') + '|' + r.end_sample);"
       "  if (r.cut_bits >= 0) Q.console_info_msg(r.cut_bits + '|' + (r.cut_bits ? r.cut_start + '|' + r.cut_end : '')); }",
       "for (const [e, m, w, stop, most] of [[1, 1, 8, -1, 1000], [0, 0, 5, 455, 1000], [2, 1, 3, -1, 7]]) {"
       "  let pos = 3, n = 0; const v = [], s = [], t = [];"
       "  for (; n < most; n++) {"
       "    const r = Q.sync_decode(1, [0, 1], pos, e, m, w, 0, 0, stop);"
       "    if (r.unsigned_words.length === 0 || r.valid_bits < w) break;"
       "    for (const x of r.unsigned_words) v.push(x), s.push(r.start_sample), t.push(r.end_sample);"
       "    pos = r.end_sample; }"
       "  Q.console_info_msg(n + '|' + v.join(',') + '|' + s.join(',') + '|' + t.join(',') + '|' + pos);"
       // the word after, known when it met the stop
       "  const r = Q.sync_decode(1, [0, 1], pos, e, m, w, 0, 0, stop);"
       "  if (n < most && r.unsigned_words.length > 0) Q.console_info_msg(r.valid_bits + '|' +"
       "      (r.valid_bits ? (pos + r.sampling_points[0]) + '|' + (pos + r.sampling_points[r.sampling_points.length - 1]) : '')); }"},
      {"trs_read_frames: glitches skipped, the count reached, a frame cut by the data's end left for later",
       "for (const [lv, st, nb, span, most] of [[0, 9.5, 10, 90, 1000], [1, 4, 6, 30, 3], [0, 3, 40, 10, 1000], [1, 2, 8, 17.5, 0]]) {"
       "  Q.trs_reset(0); const o = [];"
       "  for (let k = 0; k < 3; k++) { const r = Q.trs_read_frames(0, lv, st, nb, span, most);"
       "    o.push(r.count + '|' + r.start_samples.join(',') + '|' + r.frames.join(',')); }"
       "  const t = Q.trs_get_next(0); o.push(t.sample_index, t.value, Q.bit_sampler_next(0));"
       "  Q.console_info_msg(o.join(' ')); }",
       "for (const [lv, st, nb, span, most] of [[0, 9.5, 10, 90, 1000], [1, 4, 6, 30, 3], [0, 3, 40, 10, 1000], [1, 2, 8, 17.5, 0]]) {"
       "  Q.trs_reset(0); const o = [];"
       "  for (let k = 0; k < 3; k++) { const s = [], f = [];"
       "    while (s.length < most && Q.trs_is_not_last(0)) {"
       "      const t = Q.trs_get_next(0);"
       "      if (t.value !== lv || t.sample_index === 0) continue;"
       "      const last = Math.round(t.sample_index + span);"
       "      if (last >= Q.get_available_samples()) { Q.trs_get_previous(0); break; }"
       "      Q.bit_sampler_init(0, t.sample_index + 0.5 * st, st);"
       "      const bits = Q.bit_sampler_read(0, nb);"
       "      if ((bits & 1) !== lv) continue;"
       "      s.push(t.sample_index), f.push(bits);"
       "      Q.trs_get_before(0, last); Q.trs_get_next(0); }"
       "    o.push(s.length + '|' + s.join(',') + '|' + f.join(',')); }"
       "  const t = Q.trs_get_next(0); o.push(t.sample_index, t.value, Q.bit_sampler_next(0));"
       "  Q.console_info_msg(o.join(' ')); }"},
      {"trs_read_frames with quarters: a start turned at its middle is a frame when both quarters are at the level",
       "for (const [lv, st, nb, span, most, qu] of [[0, 9.5, 10, 90, 1000, true], [1, 4, 6, 30, 3, 1], [0, 5, 3, 14, 1000, true],"
       "                                            [1, 7.5, 4, 25, 1000, 0], [0, 2, 8, 17.5, 9, 'yes'], [0, 12, 4, 40, 1000, true],"
       "                                            [1, 16, 3, 40, 1000, true], [0, 21, 2, 30, 1000, true], [0, 48, 2, 60, 1000, true],"
       "                                            [1, 48, 3, 60, 1000, true], [0, 30, 2, 40, 1000, true]]) {"
       "  Q.trs_reset(0); const o = [];"
       "  for (let k = 0; k < 3; k++) { const r = Q.trs_read_frames(0, lv, st, nb, span, most, qu);"
       "    o.push(r.count + '|' + r.start_samples.join(',') + '|' + r.frames.join(',')); }"
       "  const t = Q.trs_get_next(0); o.push(t.sample_index, t.value, Q.bit_sampler_next(0));"
       "  Q.console_info_msg(o.join(' ')); }",
       "for (const [lv, st, nb, span, most, qu] of [[0, 9.5, 10, 90, 1000, true], [1, 4, 6, 30, 3, 1], [0, 5, 3, 14, 1000, true],"
       "                                            [1, 7.5, 4, 25, 1000, 0], [0, 2, 8, 17.5, 9, 'yes'], [0, 12, 4, 40, 1000, true],"
       "                                            [1, 16, 3, 40, 1000, true], [0, 21, 2, 30, 1000, true], [0, 48, 2, 60, 1000, true],"
       "                                            [1, 48, 3, 60, 1000, true], [0, 30, 2, 40, 1000, true]]) {"
       "  Q.trs_reset(0); const o = [];"
       "  for (let k = 0; k < 3; k++) { const s = [], f = [];"
       "    while (s.length < most && Q.trs_is_not_last(0)) {"
       "      const t = Q.trs_get_next(0);"
       "      if (t.value !== lv || t.sample_index === 0) continue;"
       "      const last = Math.round(t.sample_index + span);"
       "      if (last >= Q.get_available_samples()) { Q.trs_get_previous(0); break; }"
       "      Q.bit_sampler_init(0, t.sample_index + 0.5 * st, st);"
       "      const bits = Q.bit_sampler_read(0, nb);"
       "      if ((bits & 1) !== lv) {"
       "        if (!qu) continue;"
       "        Q.bit_sampler_init(0, t.sample_index + 0.25 * st, 0.5 * st);"
       "        if (Q.bit_sampler_read(0, 2) !== (lv ? 3 : 0)) continue; }"
       "      s.push(t.sample_index), f.push(bits);"
       "      Q.trs_get_before(0, last); Q.trs_get_next(0); }"
       "    o.push(s.length + '|' + s.join(',') + '|' + f.join(',')); }"
       "  const t = Q.trs_get_next(0); o.push(t.sample_index, t.value, Q.bit_sampler_next(0));"
       "  Q.console_info_msg(o.join(' ')); }"},
      {"dec_frames_table: a registered table writes what the table held when registered; keys beyond it have no entry",
       "const t = [{contents: ['a'], byte: 1, points: '01', packet: 'p'}, {contents: ['b', 'B']}, null, {byte: 4}];"
       "const id = Q.dec_frames_table(t); t[0] = {contents: ['changed']}; t[1].contents.push('more'); t.push({byte: 9});"
       "Q.console_info_msg(Q.dec_frames_add([0, 1, 0, 1, 0], [5, 10, 15, 20, 25], [6, 12, 18, 22, 26], [0, 1, 3, 0, 4], id,"
       "                                    {step: 1, title: 'T'}) + ' ' + Q.dec_frames_table([]) + ' ' + Q.texts_join(id, [0, 2, 3, 7, 0.5, 0], 0, 1, 9, ','));",
       "const t = [{contents: ['a'], byte: 1, points: '01', packet: 'p'}, {contents: ['b', 'B']}, null, {byte: 4}];"
       "Q.console_info_msg(Q.dec_frames_add([0, 1, 0, 1, 0], [5, 10, 15, 20, 25], [6, 12, 18, 22, 26], [0, 1, 3, 0, 4], t,"
       "                                    {step: 1, title: 'T'}) + ' 1 p,,,,,p');"},
      {"texts_join: the texts of the keys at a stride, up to the count and the keys' end",
       "const t = ['a', 'b', 7, undefined], k = [0, 1, 2, 3, 9, 1.5, 0];"
       "Q.console_info_msg([Q.texts_join(t, k, 0, 1, 9, ' '), Q.texts_join(t, k, 1, 2, 2, ', '), Q.texts_join(t, k, 3, 2, 9, '-'),"
       "                    Q.texts_join(t, k, 6, 0, 3, ''), Q.texts_join(t, k, 7, 1, 3, ' '), Q.texts_join(t, [], 0, 1, 3, ' ')].join('/'));",
       "const t = ['a', 'b', 7, undefined], k = [0, 1, 2, 3, 9, 1.5, 0];"
       "function join(from, step, count, sep) { const o = [];"
       "  for (let i = 0; i < Math.min(count, k.length) && from + i * step < k.length; i++) o.push(String(t[k[from + i * step]]));"
       "  return o.join(sep); }"
       "Q.console_info_msg([join(0, 1, 9, ' '), join(1, 2, 2, ', '), join(3, 2, 9, '-'), join(6, 0, 3, ''), join(7, 1, 3, ' '), ''].join('/'));"},
      {"texts_join of a registered table: its packet texts at a stride, up to the count and the keys' end",
       "const id = Q.dec_frames_table([{packet: 'a'}, {packet: 'b'}, {contents: ['x']}, null]);"
       "const k = [0, 1, 2, 3, 9, 1.5, 0, {valueOf() { Q.console_info_msg('key'); return 1; }}, -1];"
       "const j = (f, s, n, sep) => Q.texts_join(id, k, f, s, n, sep);"
       "Q.console_info_msg([j(0, 1, 99, ' '), j(1, 2, 2, ', '), j(3, 2, 9, '-'), j(6, 0, 3, ''), j(7, 1, 3, ' '), j(9, 1, 3, ' '),"
       "                    j(2, 3, 9, '+'), Q.texts_join(id, [], 0, 1, 3, ' ')].join('/'));",
       "const p = ['a', 'b', '', ''];"
       "const k = [0, 1, 2, 3, 9, 1.5, 0, {valueOf() { Q.console_info_msg('key'); return 1; }}, -1];"
       "function j(from, step, count, sep) { const o = [];"
       "  for (let i = 0; i < Math.min(count, k.length) && from + i * step < k.length; i++) {"
       "    const e = Number(k[from + i * step]); o.push(Number.isInteger(e) && e >= 0 && e < p.length ? p[e] : ''); }"
       "  return o.join(sep); }"
       "Q.console_info_msg([j(0, 1, 99, ' '), j(1, 2, 2, ', '), j(3, 2, 9, '-'), j(6, 0, 3, ''), j(7, 1, 3, ' '), j(9, 1, 3, ' '),"
       "                    j(2, 3, 9, '+'), ''].join('/'));"},
      {"dec_frames_add: items, bytes and packets from the table, up to a key without an entry, from `from` on",
       "const table = [{contents: ['a', 'A'], points: '10P', byte: 65, packet: 'pa'}, null, {contents: ['b'], byte: 300},"
       "               {points: 'xU1\u00e90', packet: 7}, {contents: ['c', 'C', 'cc'], packet: 'pc', byte: '9'}];"
       "const c = [0, 1, 0, 1, 0, 1, 0], s = [10, 20.5, 30, 40, 50, 60, 70], e = [15, 25, 29, 45, 55, 65, 75];"
       "const k = [0, 2, 1, 3, 4, 2.5, 0], o = {step: 2.5, first: 0.5, title: 'T', title_bg: '#111', content_bg: '#222'};"
       "Q.dec_item_new(1, 1, 2); Q.dec_item_add_content('pending');"
       "const a = [Q.dec_frames_add(c, s, e, k, table, o)]; o.from = 3; a.push(Q.dec_frames_add(c, s, e, k, table, o));"
       "o.from = 6; a.push(Q.dec_frames_add(c, s, e, k, table, o)); o.from = 9; a.push(Q.dec_frames_add(c, s, e, k, table, o));"
       "a.push(Q.dec_frames_add([2, 2], [90, 80], [60, 85], [4, 0], table, {}), Q.dec_frames_add([], [], [], [], table));"
       "Q.console_info_msg(a.join(','));",
       "const table = [{contents: ['a', 'A'], points: '10P', byte: 65, packet: 'pa'}, null, {contents: ['b'], byte: 300},"
       "               {points: 'xU1\u00e90', packet: 7}, {contents: ['c', 'C', 'cc'], packet: 'pc', byte: '9'}];"
       "const c = [0, 1, 0, 1, 0, 1, 0], s = [10, 20.5, 30, 40, 50, 60, 70], e = [15, 25, 29, 45, 55, 65, 75];"
       "const k = [0, 2, 1, 3, 4, 2.5, 0], o = {step: 2.5, first: 0.5, title: 'T', title_bg: '#111', content_bg: '#222'};"
       "function add(c, s, e, k, o) {"
       "  const n = Math.min(c.length, s.length, e.length, k.length);"
       "  for (let i = o.from ?? 0; i < n; i++) {"
       "    const x = table[k[i]];"
       "    if (x === undefined || x === null) return i;"
       "    Q.dec_item_new(c[i], s[i], e[i]);"
       "    for (const t of (x.contents ?? []).slice(0, 64)) Q.dec_item_add_content(t);"
       "    let j = 0;"
       "    for (const p of String(x.points ?? '')) Q.dec_item_add_sample_point(Math.round(s[i] + ((o.first ?? 0) + j++) * (o.step ?? 0)), p);"
       "    Q.dec_item_end();"
       "    if (x.byte != null) Q.hex_view_add_byte(c[i], 1, 0, x.byte);"
       "    if (o.title != null) Q.packet_view_add_packet(true, c[i], s[i], e[i], o.title, x.packet ?? '', o.title_bg ?? '', o.content_bg ?? '');"
       "  }"
       "  return n; }"
       "Q.dec_item_new(1, 1, 2); Q.dec_item_add_content('pending');"
       "const a = [add(c, s, e, k, o)]; o.from = 3; a.push(add(c, s, e, k, o));"
       "o.from = 6; a.push(add(c, s, e, k, o)); o.from = 9; a.push(add(c, s, e, k, o));"
       "a.push(add([2, 2], [90, 80], [60, 85], [4, 0], {}), add([], [], [], [], {}));"
       "Q.console_info_msg(a.join(','));"},
  };
  // The dec_frames_add case shows how a result is reached. Its keys are 0, 2, 1, 3, 4, 2.5, 0 and
  // entry 1 is null, so the first call returns 2. From 3 on it stops at the key 2.5 and returns 5,
  // from 6 it runs to the end and returns 7, and from 9 it adds nothing and still returns 7. The
  // last two calls return 2 and 0, so both scripts log 2,5,7,7,2,0.
  for (const Case& c : cases) expect_same(run_body(stores, c.batch), run_body(stores, c.calls), c.what);
}

// The order of the push_back calls gives the channel numbers, and the scripts of both tests name
// channels 0 to 5 by them. Channel 9, used in the same scripts, has to stay absent, so new stores
// may be appended only up to number 8.
std::vector<TrsStoreRef> chip_select_channels() {
  // Channels 0 and 1 as above, 2 the inverse of 0, 3 a chip select: an 8-edge
  // frame, an empty one, a long one and one the capture's end cuts; 4 constant.
  auto stores = two_channels();
  // Starts high where channel 0 starts low, so the two differ from sample 0 on.
  std::vector<std::pair<uint64_t, bool>> inverse{{0, true}};
  bool level = true;
  // The gap formula has to stay the same as in two_channels. It puts every change of channel 2 on
  // the sample of a change of channel 0, which is what produces the ties the trs_read_changes test
  // orders by rank.
  for (uint64_t t = 3, k = 0; t < 900; t += 1 + (k * 7919) % 23, ++k) inverse.emplace_back(t, level = !level);
  stores.push_back(store_of(inverse, 1000));
  // Active low, the frames are 15 to 95 with rises on 20 to 90, 201 to 204 with none, 300 to 655
  // with 36 rises from 300 to 650, and one from 700 that never closes. The frame from 300 opens on
  // a clock edge. Read active high, the stretches between them are the frames, the first one
  // starting on sample 0.
  stores.push_back(store_of({{0, true}, {15, false}, {95, true}, {201, false}, {204, true}, {300, false}, {655, true}, {700, false}},
                            1000));
  // A single entry and no edge after it: for one active level the channel is selected from the
  // start and never released, for the other it is never selected.
  stores.push_back(store_of({{0, false}}, 1000));
  // 5: a clock (rising at 10, 20, ...) whose entries meet on one sample: a
  // rise given twice on every third, a fall and a rise on one sample on every seventh.
  std::vector<std::pair<uint64_t, bool>> clk{{0, false}};
  // The samples never go backwards, but neighbouring entries may share a sample or repeat a level.
  // A reader that takes each entry for an edge would count too many.
  for (uint64_t t = 10, k = 0; t < 900; t += 10, ++k) {
    // First on sample 40, where the channel is already low since 35. It has to be stored before
    // the rise, so that the level left on the sample is high.
    if (k % 7 == 3) clk.emplace_back(t, false);
    clk.emplace_back(t, true);
    // First on sample 20. Both conditions meet at k = 10, so sample 110 holds a fall and two
    // rises.
    if (k % 3 == 1) clk.emplace_back(t, true);
    clk.emplace_back(t + 5, false);
  }
  stores.push_back(store_of(clk, 1000));
  return stores;
}

// The same run script is used twice, with read bound either to the batch function or to the loop
// in calls. Each case calls it four times, so a frame left open or a cut word must be taken up
// again the same way, and then logs the next chip select transition.
TEST(BatchForms, SyncDecodeFramesGivesWhatItsPerCallLoopGives) {
  // Chip select active low and high, words cut by a frame's end, a count
  // reached inside a frame, chip select absent (no such channel, constant),
  // a clock whose entries meet on one sample (a word's last edge given twice).
  const std::string runs =
      "for (const [cs, act, w, most, clk] of [[3, 0, 8, 1000, 1], [3, 0, 5, 1000, 1], [3, 1, 8, 1000, 1], [3, 0, 4, 7, 1],"
      "                                       [3, 0, 3, 0, 1], [9, 0, 8, 1000, 1], [4, 0, 8, 1000, 1], [4, 1, 8, 1000, 1],"
      "                                       [3, 0, 3, 1000, 5], [3, 1, 2, 1000, 5]]) {"
      "  Q.trs_reset(cs); const o = [];"
      "  for (let k = 0; k < 4; k++) { const r = read(clk, [0, 2], cs, 1, 1, w, act, most);"
      "    o.push([r.state, r.count, r.unsigned_words, r.start_samples, r.end_samples, r.frame_starts, r.frame_ends,"
      "            r.frame_words, r.cut_bits, r.cut_start, r.cut_end, r.open_start, r.open_end, r.end_sample].join('|')); }"
      "  const t = Q.trs_get_next(cs); o.push(t.sample_index, t.value); Q.console_info_msg(o.join(' ')); }";
  // In this model state 0 means no further frame, 1 that the count was reached between frames or a
  // word was cut, 2 that a frame is left open, and 3 that chip select never closes again. Reading
  // starts one sample before the opening edge, except on sample 0, and the stop is one past the
  // closing edge. cut_bits stays -1 until a word is cut, and open_end stays -1 unless a frame with
  // a known end is left open.
  const std::string calls =
      "function read(clock, data, cs, edge, m, bits, active, most) {"
      "  const o = {state: 0, count: 0, unsigned_words: [], start_samples: [], end_samples: [], frame_starts: [],"
      "             frame_ends: [], frame_words: [], cut_bits: -1, cut_start: 0, cut_end: 0, open_start: 0, open_end: -1,"
      "             end_sample: 0};"
      "  for (;;) {"
      "    if (o.count >= most) { o.state = 1; break; }"
      "    if (!Q.trs_is_not_last(cs)) break;"
      "    const t = Q.trs_get_next(cs);"
      "    if (t.value !== active) continue;"
      "    let pos = o.end_sample = t.sample_index > 0 ? t.sample_index - 1 : 0;"
      "    if (!Q.trs_is_not_last(cs)) { o.state = 3; o.open_start = t.sample_index; break; }"
      "    const end = Q.trs_get_next(cs).sample_index;"
      "    let open = false;"
      "    for (;; o.count++) {"
      "      if (o.count >= most) { open = true; break; }"
      "      const r = Q.sync_decode(clock, data, pos, edge, m, bits, 0, 0, end + 1);"
      "      if (r.unsigned_words.length === 0) { open = true; break; }"
      "      if (r.valid_bits < bits) {"
      "        const p = r.sampling_points;"
      "        if (r.valid_bits > 0) o.cut_bits = r.valid_bits, o.cut_start = pos + p[0], o.cut_end = pos + p[p.length - 1],"
      "                              o.end_sample = r.end_sample;"
      "        break; }"
      "      for (const v of r.unsigned_words) o.unsigned_words.push(v), o.start_samples.push(r.start_sample),"
      "                                        o.end_samples.push(r.end_sample);"
      "      pos = o.end_sample = r.end_sample; }"
      "    if (open) { o.state = 2; o.open_start = t.sample_index; o.open_end = end; break; }"
      "    o.frame_starts.push(t.sample_index), o.frame_ends.push(end), o.frame_words.push(o.count);"
      "    if (o.cut_bits > 0) { o.state = 1; break; } }"
      "  return o; }";
  const auto stores = chip_select_channels();
  // read is taken off Q and called as a plain function, so the batch form must not rely on its
  // receiver. The definition is placed in front of runs because the loop there uses it.
  const Written batch = run_body(stores, "const read = Q.sync_decode_frames;" + runs);
  expect_same(batch, run_body(stores, calls + runs), "sync_decode_frames");
  // The cases read what they should: frames, cut words, open frames.
  ASSERT_EQ(batch.log.size(), 10u);
  // The run with five-bit words: the frame from 15 to 95 has eight rises, one whole word and three
  // bits over, so cut_bits prints as 3 between its separators.
  EXPECT_THAT(batch.log[1], ::testing::HasSubstr("|3|"));
  // The run with chip select on channel 9. State and count are the first two values joined, and
  // both are 0 for a channel that does not exist.
  EXPECT_THAT(batch.log[5], ::testing::StartsWith("[info] 0|0|"));
}

// Changes of several channels are merged by sample. ranks holds two numbers per listed channel,
// one for level 0 and one for level 1, at 2 * i + level. A case stops after four calls or at the
// first call that gives fewer than asked, and then logs each channel's next change.
TEST(BatchForms, TrsReadChangesGivesWhatItsPerCallLoopGives) {
  // Channels 0 and 2 change on the same samples (ties by rank, then by
  // order), a count that splits the changes over calls, the entries held
  // between calls given next by trs_get_next, a channel that does not exist
  // and one that never changes.
  const std::string runs =
      "for (const [chs, most, ranks] of [[[0, 2, 1], 7, [1, 0, 0, 1, 2, 2]], [[2, 0], 5, undefined], [[1, 3, 4, 9], 4096, [0, 0, 1]],"
      "                                  [[4], 3, [5]], [[0, 1], 0, [0, 0, 0, 0]]]) {"
      "  for (const c of chs) Q.trs_reset(c); const o = [];"
      "  for (let k = 0; k < 400; k++) { const r = read(chs, most, ranks);"
      "    o.push([r.count, r.samples, r.levels, r.lines].join('|')); if (r.count < most) break; if (k === 3) break; }"
      "  for (const c of chs) { const t = next_of(c); o.push(t.sample_index + ':' + t.value); }"
      "  Q.console_info_msg(o.join(' ')); }";
  // To merge, one change of each channel must be read ahead, and those not given are kept in held
  // for the next call. next_of looks there first, otherwise the change read ahead would be lost. A
  // channel missing from the next list loses its held change. The comparison is strict, so on
  // equal sample and rank the channel listed first wins, and a missing rank counts as 0.
  const std::string calls =
      "const held = new Map();"
      "function next_of(c) { if (held.has(c)) { const t = held.get(c); held.delete(c); return t; } return Q.trs_get_next(c); }"
      "function read(chs, most, ranks) {"
      "  for (const c of [...held.keys()]) if (!chs.includes(c)) held.delete(c);"
      "  const r = {count: 0, samples: [], levels: [], lines: []};"
      "  const rank = (i) => (ranks && ranks[2 * i + held.get(chs[i]).value]) || 0;"
      "  while (r.count < most) {"
      "    let best = -1;"
      "    for (let i = 0; i < chs.length; i++) {"
      "      if (!held.has(chs[i])) { if (!Q.trs_is_not_last(chs[i])) continue; held.set(chs[i], Q.trs_get_next(chs[i])); }"
      "      const t = held.get(chs[i]), b = best < 0 ? null : held.get(chs[best]);"
      "      if (best < 0 || t.sample_index < b.sample_index || (t.sample_index === b.sample_index && rank(i) < rank(best))) best = i; }"
      "    if (best < 0) break;"
      "    const t = held.get(chs[best]); held.delete(chs[best]);"
      "    r.samples.push(t.sample_index), r.levels.push(t.value), r.lines.push(best), ++r.count; }"
      "  return r; }";
  const auto stores = chip_select_channels();
  // Here next_of is trs_get_next itself, so that function has to hand out the change
  // trs_read_changes read ahead but did not give.
  const Written batch = run_body(stores, "const read = Q.trs_read_changes, next_of = Q.trs_get_next;" + runs);
  expect_same(batch, run_body(stores, calls + runs), "trs_read_changes");
  // One line for each case; the checks below index the log and need at least the first.
  ASSERT_EQ(batch.log.size(), 5u);
  // On sample 0 by rank, then in order; on 3 and 4 by rank; channel 2's change
  // on 68, read but not given, is its next.
  EXPECT_THAT(batch.log[0], ::testing::StartsWith("[info] 7|0,0,0,3,3,4,4|0,1,0,1,0,0,1|0,1,2,0,1,0,1 "));
  // Four calls of seven give 28 changes. The 27th is the clock's fall on 65, and the 28th is
  // channel 0's rise on 68, which ties with channel 2's fall and is listed first. So channel 2
  // continues with 68, channel 0 with 88 and the clock with 70.
  EXPECT_THAT(batch.log[0], ::testing::EndsWith(" 88:0 68:0 70:1"));
}

// Two kinds of refusal are told apart: an unusable channel or word length is logged as an error
// and the call still returns, with count and end sample 0 for the missing channel, while an
// argument of the wrong kind or size throws.
TEST(BatchForms, RefusalsAndWrongArguments) {
  // Each function is tried in its own try block, so one that throws does not keep the rest from
  // running, and the script itself ends without an error, as run_body expects.
  const auto w = run_body(two_channels(),
                          "const r = Q.sync_decode_words(9, [0], 0); Q.console_info_msg(r.count + '|' + r.end_sample);"
                          "Q.sync_decode_words(1, [0], 0, 1, 1, 65);"
                          "for (const f of [() => Q.dec_items_add(1, [], [], []), () => Q.hex_view_add_bytes([], [], [], 5),"
                          "                 () => Q.sync_decode_words(1, 0, 0), () => Q.dec_item_add_bit_points(0, 1, 0),"
                          "                 () => Q.trs_read_frames(0, 0, 1, 8, 9, Symbol()),"
                          "                 () => Q.dec_frames_add([0], [1], [2], [0], undefined, {}),"
                          "                 () => Q.dec_frames_add([0], [1], [2], [0], [{contents: 5}], {}),"
                          "                 () => Q.dec_frames_add([0], [1], [2], [0], [{}], {from: Symbol()}),"
                          "                 () => Q.dec_frames_add([0], [1], [2], [0], 3), () => Q.dec_frames_table(5),"
                          "                 () => Q.dec_frames_table(new Array(1e6)),"
                          "                 () => Q.trs_read_changes(0), () => Q.trs_read_changes([0, 1, 0]),"
                          "                 () => Q.trs_read_changes(new Array(17).fill(0).map((_, i) => i)),"
                          // sync_decode still converts the arguments past its ninth
                          "                 () => Q.sync_decode(1, [0], 0, 1, 1, 8, 0, 0, -1, Symbol())])"
                          "  try { f(); } catch (e) { Q.console_info_msg('threw'); }");
  // ElementsAre checks the exact number and order: two errors, the logged empty result between
  // them, and one 'threw' for each of the 15 functions in the list. A function added there needs
  // another line here, and one that stops throwing shows up as a missing line.
  EXPECT_THAT(w.log, ElementsAre("[error] sync_decode_words: invalid clock channel 9", "[info] 0|0",
                                 "[error] sync_decode_words: invalid number of bits per word: 65", "[info] threw",
                                 "[info] threw", "[info] threw", "[info] threw", "[info] threw", "[info] threw",
                                 "[info] threw", "[info] threw", "[info] threw", "[info] threw", "[info] threw",
                                 "[info] threw", "[info] threw", "[info] threw", "[info] threw"));
}

}  // namespace
}  // namespace quarvel::script
