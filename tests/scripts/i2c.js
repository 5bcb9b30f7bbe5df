// I2C decoder: START and STOP (SDA changing while SCL is high), bytes read
// on rising SCL edges MSB first, then ACK or NACK; the first byte after a
// START is the address with its read/write bit.
function on_draw_gui_decoder() {
  Quarvel.gui_add_ch_selector("scl", "SCL", "SCL", 0);
  Quarvel.gui_add_ch_selector("sda", "SDA", "SDA", 1);
}

const Q = Quarvel;
function hex(v) { return "0x" + (v < 16 ? "0" : "") + v.toString(16).toUpperCase(); }
function level_at(ch, s) { Q.bit_sampler_init(ch, s, 0); return Q.bit_sampler_next(ch); }
function edges(ch) {
  const out = [];
  Q.trs_reset(ch);
  Q.trs_get_next(ch);  // the initial level
  while (Q.trs_is_not_last(ch)) out.push(Q.trs_get_next(ch));
  return out;
}
function item(s, e, text) { Q.dec_item_new(0, s, e); Q.dec_item_add_content(text); Q.dec_item_end(); }

function on_decode_signals(resume) {
  if (resume) return;
  const scl = Q.gui_get_value("scl"), sda = Q.gui_get_value("sda");
  const events = [];
  for (const t of edges(scl)) if (t.value === 1) events.push({ s: t.sample_index, kind: "bit" });
  for (const t of edges(sda))
    if (level_at(scl, t.sample_index) === 1) events.push({ s: t.sample_index, kind: t.value ? "stop" : "start" });
  events.sort((a, b) => a.s - b.s);
  let bits = -1, value = 0, first = 0, address = false;
  for (const ev of events) {
    if (ev.kind === "start") { item(ev.s, ev.s, "START"); bits = 0; value = 0; address = true; continue; }
    if (ev.kind === "stop") { item(ev.s, ev.s, "STOP"); bits = -1; continue; }
    if (bits < 0) continue;
    const b = level_at(sda, ev.s);
    if (bits === 0) first = ev.s;
    if (bits < 8) { value = (value << 1) | b; bits++; continue; }
    item(first, ev.s, address ? (value & 1 ? "R " : "W ") + hex(value >> 1) : hex(value));
    item(ev.s, ev.s, b ? "NACK" : "ACK");
    address = false; bits = 0; value = 0;
  }
}
