// sync_decode_frames and sync_decode_words written as the loops of per-call
// reads their descriptions give, for tests that compare the two: a script
// that appends them reads with them instead of the natives.
#pragma once

namespace quarvel::script::test_support {

// Replaces two functions on the script's Quarvel object with plain loops over sync_decode. Each
// word's end_sample becomes the next read's start, so words follow one another without sharing a
// clock edge. The frame loop also steps the chip select cursor, taking the active transition and
// then the one after it as the frame's end, and it reads words between the two with end + 1 as the
// stop.
inline constexpr const char* kFramesLoop = R"(
Quarvel.sync_decode_words = function (clock, data, start, edge, m, bits, stop, most) {
  const Q = Quarvel;
  most = most == null ? 4096 : Math.min(most, 65536);
  const o = { count: 0, unsigned_words: [], start_samples: [], end_samples: [], end_sample: start, cut_bits: -1,
              cut_start: 0, cut_end: 0 };
  while (o.count < most) {
    const r = Q.sync_decode(clock, data, o.end_sample, edge, m, bits, 0, 0, stop);
    if (r.unsigned_words.length === 0) break;
    if (r.valid_bits < bits) {
      // The word after them met the stop.
      const p = r.sampling_points;
      o.cut_bits = r.valid_bits;
      if (r.valid_bits > 0) o.cut_start = o.end_sample + p[0], o.cut_end = o.end_sample + p[p.length - 1];
      break;
    }
    for (const v of r.unsigned_words) o.unsigned_words.push(v), o.start_samples.push(r.start_sample),
                                      o.end_samples.push(r.end_sample);
    o.end_sample = r.end_sample;
    ++o.count;
  }
  return o;
};
Quarvel.sync_decode_frames = function (clock, data, cs, edge, m, bits, active, most) {
  const Q = Quarvel;
  most = most == null ? 4096 : Math.min(most, 65536);
  const o = { state: 0, count: 0, unsigned_words: [], start_samples: [], end_samples: [], frame_starts: [],
              frame_ends: [], frame_words: [], cut_bits: -1, cut_start: 0, cut_end: 0, open_start: 0, open_end: -1,
              end_sample: 0 };
  for (;;) {
    if (o.count >= most) { o.state = 1; break; }
    if (!Q.trs_is_not_last(cs)) break;
    const t = Q.trs_get_next(cs);
    if (t.value !== active) continue;
    let pos = o.end_sample = t.sample_index > 0 ? t.sample_index - 1 : 0;
    if (!Q.trs_is_not_last(cs)) { o.state = 3; o.open_start = t.sample_index; break; }
    const end = Q.trs_get_next(cs).sample_index;
    let open = false;
    for (;; o.count++) {
      if (o.count >= most) { open = true; break; }
      const r = Q.sync_decode(clock, data, pos, edge, m, bits, 0, 0, end + 1);
      if (r.unsigned_words.length === 0) { open = true; break; }
      if (r.valid_bits < bits) {
        const p = r.sampling_points;
        if (r.valid_bits > 0) o.cut_bits = r.valid_bits, o.cut_start = pos + p[0], o.cut_end = pos + p[p.length - 1],
                              o.end_sample = r.end_sample;
        break;
      }
      for (const v of r.unsigned_words) o.unsigned_words.push(v), o.start_samples.push(r.start_sample),
                                        o.end_samples.push(r.end_sample);
      pos = o.end_sample = r.end_sample;
    }
    if (open) { o.state = 2; o.open_start = t.sample_index; o.open_end = end; break; }
    o.frame_starts.push(t.sample_index), o.frame_ends.push(end), o.frame_words.push(o.count);
    if (o.cut_bits > 0) { o.state = 1; break; }
  }
  return o;
};
)";

}  // namespace quarvel::script::test_support
