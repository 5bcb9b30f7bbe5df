// trs_read_clocked written as the loop of per-call reads its description
// gives, for tests that compare the two: a script that appends it reads
// with it instead of the native.
#pragma once

namespace quarvel::script::test_support {

// Evaluated as script text, it puts a closure in place of Quarvel.trs_read_clocked that merges two
// channels through trs_is_not_last and trs_get_next. peek keeps one read-ahead entry per line
// until the merge takes it, while s carries the partial word, the held condition and both levels
// from call to call. A restart, or a new clock, data or bits, goes through fresh, which resets
// both channels and takes the first entry of each as its level. With most at 2 and one event
// stored, a data entry met while a start is held and the clock is high ends the call with more
// set, since a stop there would need two places.
inline constexpr const char* kClockedLoop = R"(
Quarvel.trs_read_clocked = (function () {
  const Q = Quarvel;
  let s = null;
  // The entry read from a channel and not yet taken, as trs_read_changes holds it.
  function peek(line) {
    if (line.next === null) {
      if (!Q.trs_is_not_last(line.ch)) return null;
      line.next = Q.trs_get_next(line.ch);
    }
    return line.next;
  }
  function fresh(clock, data, bits) {
    s = { clock, data, bits, c: { ch: clock, next: null, level: 0 }, d: { ch: data, next: null, level: 0 },
          inside: false, held: false, held_kind: 0, held_at: 0, n: 0, word: 0, word_start: -1, rise: -1 };
    for (const line of [s.c, s.d]) {
      Q.trs_reset(line.ch);
      if (Q.trs_is_not_last(line.ch)) line.level = Q.trs_get_next(line.ch).value;
    }
  }
  return function (clock, data, bits, most, restart) {
    if (clock === data) throw new Error("one channel");
    if (!(bits >= 1 && bits <= 32)) throw new Error("bits");
    bits = Math.floor(bits);
    most = most == null ? 4096 : Math.max(2, Math.min(65536, Math.floor(most) || 0));
    if (restart || s === null || s.clock !== clock || s.data !== data || s.bits !== bits) fresh(clock, data, bits);
    const r = { count: 0, more: false, kinds: [], samples: [], starts: [], values: [] };
    const event = (k, t, start, v) => { r.kinds.push(k); r.samples.push(t); r.starts.push(start); r.values.push(v); ++r.count; };
    const c = s.c, d = s.d;
    for (;;) {
      if (r.count >= most) { r.more = true; break; }
      const tc = peek(c), td = peek(d);
      if (tc === null && td === null) break;
      // On one sample: the clock's fall, the data, the clock's rise.
      const clock_first = tc !== null && (td === null || tc.sample_index < td.sample_index ||
                                          (tc.sample_index === td.sample_index && tc.value === 0));
      if (clock_first) {
        c.next = null;
        const t = tc.sample_index, v = tc.value;
        if (v === c.level) continue;
        c.level = v;
        if (v) {
          s.rise = t;
          if (!s.inside) continue;
          s.word = s.word * 2 + d.level;
          if (++s.n === bits) { event(3, t, s.word_start, s.word); s.n = 0; s.word = 0; s.word_start = -1; }
        } else {
          if (s.held) { event(s.held_kind, t, s.held_at, -1); s.held = false; }
          if (s.inside && s.n === 0 && s.word_start < 0) s.word_start = t;
        }
      } else {
        if (s.held && c.level && r.count + 2 > most) { r.more = true; break; }
        d.next = null;
        const t = td.sample_index, v = td.value;
        if (v === d.level) continue;
        d.level = v;
        if (!c.level) continue;
        if (s.held) event(s.held_kind, t, s.held_at, -1);
        if (!v) {
          s.held_kind = s.inside ? 1 : 0; s.held_at = t; s.inside = s.held = true; s.n = 0; s.word = 0; s.word_start = -1;
        } else if (s.inside) {
          event(2, t, s.rise >= 0 ? s.rise : t, -1);
          s.inside = s.held = false;
        }
      }
    }
    return r;
  };
})();
)";

}  // namespace quarvel::script::test_support
