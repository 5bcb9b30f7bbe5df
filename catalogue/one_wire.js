/* Protocol meta info:
<NAME> 1-Wire </NAME>
<DESCRIPTION>
1-Wire bus decoder: reset and presence pulses, ROM commands with the ROM codes they carry (CRC checked), search ROM results, and the bytes that follow, at standard and overdrive speed.
</DESCRIPTION>
<VERSION> 1.1 </VERSION>
<AUTHOR_NAME> Quarvel </AUTHOR_NAME>
<HELP_URL> https://quarvel.example/docs/scripts/one-wire </HELP_URL>
<RELEASE_NOTES>
V1.1: Demo signals.
V1.0: Initial release.
</RELEASE_NOTES>
*/

// The line is open drain and idles high. A low pulse is a time slot (its
// length says the bit), a reset (a long one) or, right after a reset, the
// presence pulse of the devices. Pulses shorter than half a microsecond are
// glitches: no 1-Wire timing is that short.

function on_draw_gui_decoder() {
  Quarvel.gui_add_ch_selector("ch", "1-Wire data", "1-Wire", 0);
  Quarvel.gui_add_combo_box("speed", "Speed");
  Quarvel.gui_add_item_to_combo_box("Standard (overdrive after an overdrive ROM command)", true);
  Quarvel.gui_add_item_to_combo_box("Overdrive", false);
}

function on_eval_gui_decoder() {
  var rate = Quarvel.get_capture_sample_rate();
  var need = Quarvel.gui_get_value("speed") == 1 ? 5e6 : 1e6;
  if (rate > 0 && rate < need)
    return "1-Wire at this speed needs a sample rate of at least " + Quarvel.engineering_notation(need, 3) + "Hz.";
  return "";
}

var Q = Quarvel;

// Timings in microseconds: a low pulse shorter than `bit` reads 1, up to
// `slot` it is a time slot, from `reset` on a reset; `presence` is when the
// master looks for the presence pulse after releasing a reset; `span` is the
// nominal slot length, used to draw a byte's last bit.
var STANDARD = { bit: 15, slot: 180, reset: 408, presence: 70, span: 60 };
var OVERDRIVE = { bit: 2, slot: 24, reset: 41, presence: 9, span: 6 };
var GLITCH_US = 0.5;

var ROM_COMMANDS = {
  0x33: "Read ROM", 0x55: "Match ROM", 0xF0: "Search ROM", 0xEC: "Alarm search", 0xCC: "Skip ROM",
  0x3C: "Overdrive skip ROM", 0x69: "Overdrive match ROM", 0xA5: "Resume"
};

function hex2(v) { return (v < 16 ? "0" : "") + v.toString(16).toUpperCase(); }

// Maxim's CRC-8 (x^8 + x^5 + x^4 + 1), bytes LSB first.
function crc8(bytes, n) {
  var crc = 0;
  for (var i = 0; i < n; i++) {
    var b = bytes[i];
    for (var k = 0; k < 8; k++) {
      var mix = (crc ^ b) & 1;
      crc >>= 1;
      if (mix) crc ^= 0x8C;
      b >>= 1;
    }
  }
  return crc;
}

function rom_text(rom) {
  var serial = "";
  for (var i = 6; i >= 1; i--) serial += hex2(rom[i]);
  return hex2(rom[0]) + "-" + serial;
}

// --- Reading the line: new transitions, with glitches taken out ---------

var ch = 0, us = 1, glitch = 0, fixed_overdrive = false;
var started = false, lvl = 1, pend = -1;
var last_avail = -1, finished_at = -1;

function raw_edge(s, v) {
  if (pend < 0) {
    if (v !== lvl) pend = s;
    return;
  }
  if (v !== lvl) return;
  if (s - pend >= glitch) {
    lvl = 1 - lvl;
    line_edge(pend, lvl);
    pend = s;
  } else {
    pend = -1;  // a glitch: both of its edges go
  }
}

// The filtered line is known up to the returned sample.
function settle(avail) {
  if (pend >= 0 && avail - pend >= glitch) {
    lvl = 1 - lvl;
    line_edge(pend, lvl);
    pend = -1;
  }
  return pend >= 0 ? pend : avail;
}

// --- The bus -------------------------------------------------------------

var od = false;          // overdrive timing in force
var low_at = -1;         // falling edge of the low pulse in progress
var window_from = -1;    // release of a reset: presence window open
var presence_low = -1;   // falling edge of a presence pulse in the window
var phase = "unsynced";  // what the next bits are: unsynced (before any reset), rom (command), romcode, search, data
var loose = { n: 0, from: 0, to: 0 };  // slots before the first reset
var bits = [];           // bits of the byte (or search) in progress: {f, r, v}
var romcode = [], romcode_from = 0, romcode_ends = [];
var counts = { resets: 0, presence: 0, missing: 0, bytes: 0, crc: 0, invalid: 0 };

function timing() { return od ? OVERDRIVE : STANDARD; }

function item(from, to, texts, emphasis, points) {
  Q.dec_item_new(ch, from, to);
  for (var i = 0; i < texts.length; i++) Q.dec_item_add_content(texts[i]);
  if (points) for (var k = 0; k < points.length; k++) Q.dec_item_add_sample_point(points[k][0], points[k][1]);
  if (emphasis === 1) Q.dec_item_emphasize_success();
  else if (emphasis === 2) Q.dec_item_emphasize_warning();
  else if (emphasis === 3) Q.dec_item_emphasize_error();
  Q.dec_item_end();
}

function bit_points(list, t) {
  var out = [];
  for (var i = 0; i < list.length; i++) out.push([Math.round(list[i].f + t.bit * us), list[i].v ? "1" : "0"]);
  return out;
}

function slot_end(b, t) { return Math.max(b.r, Math.round(b.f + t.span * us)); }

function line_edge(t, v) {
  bus_time(t);
  if (v === 0) {
    low_at = t;
    if (window_from >= 0 && t <= window_from + timing().presence * us) presence_low = t;
    return;
  }
  if (low_at < 0) return;  // the capture began with the line low
  var f = low_at;
  low_at = -1;
  if (presence_low >= 0) {
    presence_low = -1;
    if (t > window_from + timing().presence * us) {
      window_from = -1;
      counts.presence++;
      item(f, t, ["Presence pulse", "Presence", "P"], 0);
    }
    return;  // shorter: over before the master looked; the window stays open
  }
  pulse(f, t);
}

// The presence window closes with the line high at the master's look.
function bus_time(h) {
  if (window_from >= 0 && presence_low < 0 && h > window_from + timing().presence * us) {
    var look = Math.round(window_from + timing().presence * us);
    missing_presence(window_from, look);
  }
}

function missing_presence(from, to) {
  window_from = -1;
  counts.missing++;
  item(from, to, ["No presence pulse", "No presence", "!P"], 3);
}

function pulse(f, r) {
  var d = r - f, t = timing();
  if (d >= STANDARD.reset * us || (od && d >= OVERDRIVE.reset * us)) {
    reset(f, r, d >= STANDARD.reset * us);
  } else if (d <= t.slot * us) {
    bit(f, r, d < t.bit * us ? 1 : 0);
  } else {
    flush(f);
    counts.invalid++;
    var len = Math.round(d / us * 10) / 10;
    item(f, r, ["Low pulse of " + len + " \u00b5s: neither a time slot nor a reset", "Bad pulse", "?"], 2);
  }
}

function reset(f, r, standard) {
  flush(f);
  if (standard && !fixed_overdrive) od = false;
  counts.resets++;
  item(f, r, od ? ["Reset (overdrive)", "Reset", "R"] : ["Reset", "Reset", "R"], 0);
  window_from = r;
  presence_low = -1;
  phase = "rom";
}

function bit(f, r, v) {
  if (phase === "unsynced") {  // where bytes begin is known from a reset on
    if (loose.n++ === 0) loose.from = f;
    loose.to = slot_end({ f: f, r: r }, timing());
    return;
  }
  bits.push({ f: f, r: r, v: v });
  if (phase === "search") {
    search_bit();
    return;
  }
  if (bits.length === 8) byte_done();
}

function byte_done() {
  var t = timing(), list = bits, v = 0;
  bits = [];
  for (var i = 0; i < 8; i++) v |= list[i].v << i;
  var from = list[0].f, to = slot_end(list[7], t), points = bit_points(list, t);
  counts.bytes++;
  Q.hex_view_add_byte(ch, from, to, v);
  if (phase === "rom") {
    rom_command(v, from, to, points);
  } else if (phase === "romcode") {
    if (romcode.length === 0) romcode_from = from;
    romcode.push(v);
    romcode_ends.push(to);
    if (romcode.length === 8) rom_code_done(to);
  } else {
    item(from, to, ["Data 0x" + hex2(v), "0x" + hex2(v)], 0, points);
  }
}

function rom_command(v, from, to, points) {
  var name = ROM_COMMANDS[v];
  if (!name) {
    item(from, to, ["Unknown ROM command 0x" + hex2(v), "ROM 0x" + hex2(v) + "?", "0x" + hex2(v)], 2, points);
    phase = "data";
    return;
  }
  item(from, to, ["ROM command: " + name + " (0x" + hex2(v) + ")", name, "0x" + hex2(v)], 0, points);
  if (v === 0x33 || v === 0x55 || v === 0x69) {
    phase = "romcode";
    romcode = [];
    romcode_ends = [];
  } else if (v === 0xF0 || v === 0xEC) {
    phase = "search";
  } else {
    phase = "data";
  }
  if (v === 0x3C || v === 0x69) od = true;  // the next slot is already fast
}

function rom_code_done(to) {
  var rom = romcode, want = crc8(rom, 7), text = rom_text(rom);
  romcode = [];
  phase = "data";
  if (want === rom[7]) {
    item(romcode_from, to, ["ROM code " + text + ", CRC 0x" + hex2(rom[7]) + " ok", "ROM " + text, "ROM"], 1);
  } else {
    counts.crc++;
    item(romcode_from, to, ["ROM code " + text + ", CRC error: received 0x" + hex2(rom[7]) + ", computed 0x" + hex2(want),
                            "ROM CRC error", "CRC!"], 3);
  }
}

// Search ROM: per ROM bit the devices send the bit and its complement, then
// the master writes the bit it follows.
function search_bit() {
  var n = bits.length;
  if (n % 3 === 2 && bits[n - 2].v === 1 && bits[n - 1].v === 1) {
    var t = timing();
    item(bits[0].f, slot_end(bits[n - 1], t), ["Search ROM: no device answered after " + (n / 3 | 0) + " bits",
                                               "No device", "!"], 3);
    bits = [];
    phase = "data";
    return;
  }
  if (n < 192) return;
  var rom = [0, 0, 0, 0, 0, 0, 0, 0];
  for (var i = 0; i < 64; i++) rom[i >> 3] |= bits[3 * i + 2].v << (i & 7);
  var from = bits[0].f, to = slot_end(bits[191], timing());
  bits = [];
  phase = "data";
  var want = crc8(rom, 7), text = rom_text(rom);
  if (want === rom[7]) {
    item(from, to, ["Search ROM found " + text + ", CRC 0x" + hex2(rom[7]) + " ok", "Found " + text, "ROM"], 1);
  } else {
    counts.crc++;
    item(from, to, ["Search ROM found " + text + ", CRC error: received 0x" + hex2(rom[7]) + ", computed 0x" + hex2(want),
                    "ROM CRC error", "CRC!"], 3);
  }
}

// What was begun and not finished before `at` (a reset, a bad pulse or the
// end of the capture) is shown as far as it went.
function flush(at) {
  var t = timing();
  if (loose.n > 0) {
    item(loose.from, Math.min(loose.to, at), [loose.n + " time slot(s) before the first reset: byte boundaries unknown",
                                              loose.n + " slots", "?"], 2);
    loose.n = 0;
  }
  if (bits.length > 0) {
    var list = bits, to = Math.min(slot_end(list[list.length - 1], t), at), text = "";
    for (var i = list.length - 1; i >= 0; i--) text += list[i].v;
    bits = [];
    if (phase === "search") {
      item(list[0].f, to, ["Search ROM cut after " + list.length + " of 192 slots", "Search cut", "?"], 2,
           bit_points(list, t));
    } else {
      item(list[0].f, to, [list.length + " bit" + (list.length > 1 ? "s" : "") + " of a byte: 0b" + text,
                           "0b" + text, "?"], 2, bit_points(list, t));
    }
  }
  if (phase === "romcode" && romcode.length > 0) {
    item(romcode_from, romcode_ends[romcode.length - 1], ["ROM code cut after " + romcode.length + " of 8 bytes",
                                                          "ROM cut", "?"], 2);
    romcode = [];
  }
  if (phase === "search" || phase === "romcode") phase = "data";
}

// The end of the capture: the pulse, window or byte it cut.
function finish(avail) {
  var t = timing();
  if (low_at >= 0 && presence_low >= 0) {
    if (avail > window_from + t.presence * us) {
      counts.presence++;
      item(presence_low, avail, ["Presence pulse (cut by the end of the capture)", "Presence", "P"], 2);
    } else {
      item(window_from, avail, ["Presence window cut by the end of the capture", "Cut", "?"], 2);
    }
    window_from = presence_low = low_at = -1;
  } else if (low_at >= 0) {
    flush(low_at);
    if (avail - low_at >= STANDARD.reset * us || (od && avail - low_at >= OVERDRIVE.reset * us)) {
      counts.resets++;
      item(low_at, avail, ["Reset (cut by the end of the capture)", "Reset", "R"], 2);
    } else {
      item(low_at, avail, ["Time slot cut by the end of the capture", "Cut", "?"], 2);
    }
    low_at = -1;
  } else if (window_from >= 0) {
    item(window_from, avail, ["Presence window cut by the end of the capture", "Cut", "?"], 2);
    window_from = -1;
  }
  flush(avail);
  var c = counts;
  Q.console_info_msg("1-Wire: " + c.resets + " reset(s), " + c.presence + " presence pulse(s), " + c.missing +
                     " missing presence pulse(s), " + c.bytes + " byte(s), " + c.crc + " ROM CRC error(s), " +
                     c.invalid + " bad pulse(s)");
}

function on_decode_signals(resume) {
  if (!resume) {
    ch = Q.gui_get_value("ch");
    fixed_overdrive = Q.gui_get_value("speed") == 1;
    od = fixed_overdrive;
    us = Q.get_capture_sample_rate() / 1e6;
    glitch = GLITCH_US * us;
    Q.trs_reset(ch);
  }
  var c = ch;
  while (Q.trs_is_not_last(c)) {
    var tr = Q.trs_get_next(c);
    if (!started) {
      started = true;
      lvl = tr.value;
      if (lvl === 0) low_at = -1;
      continue;
    }
    raw_edge(tr.sample_index, tr.value);
  }
  var avail = Q.get_available_samples();
  bus_time(settle(avail));
  // A call that brings nothing new comes at the end of the capture: what is
  // still open was cut by it.
  if (avail === last_avail && finished_at !== avail) {
    finished_at = avail;
    finish(avail);
  }
  last_avail = avail;
}

// --- Demo signals ------------------------------------------------------------
// What the demo device shows for this decoder: a master and a temperature
// sensor on the form's channel, at the form's speed. Each round: a Read ROM,
// a search that finds the sensor's ROM code, a Match ROM with Convert T and a
// Match ROM with Read Scratchpad (nine bytes, their CRC last), each after a
// reset and the sensor's presence pulse, the bus idle between them.

// At most this many rounds in a capture: long captures space them out.
var DEMO_ROUNDS = 500;
var DEMO_ROM = [0x28, 0x3A, 0x7C, 0x15, 0x0B, 0x00, 0x00];  // family 0x28, then the serial number

// A line the demo drives: its level from sample `at` on, given to the
// builder as runs of samples.
function DemoLine(ch, level) {
  this.ch = ch;
  this.level = level;
  this.at = 0;
}
// The line takes `level` at position `t` (in samples, rounded).
DemoLine.prototype.set = function (t, level) {
  if (level === this.level) return;
  var at = Math.round(t);
  if (at > this.at) {
    Quarvel.builder_add_samples(this.ch, this.level, at - this.at);
    this.at = at;
  }
  this.level = level;
};
DemoLine.prototype.finish = function (end) {
  if (end > this.at) Quarvel.builder_add_samples(this.ch, this.level, end - this.at);
  this.at = end;
};

function demo_with_crc(bytes) {
  return bytes.concat([crc8(bytes, bytes.length)]);
}

// The sensor's scratchpad in round `r`: a temperature that drifts, the alarm
// limits, the configuration and the reserved bytes.
function demo_scratchpad(r) {
  var raw = 0x0170 + (r % 16);  // 23 °C and a little more
  return demo_with_crc([raw & 0xFF, raw >> 8, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10]);
}

function on_build_demo_signals() {
  var end = Q.builder_get_maximum_samples_count();
  var u = Q.builder_get_sample_rate() / 1e6;  // samples per microsecond
  var fast = Q.gui_get_value("speed") == 1;
  var line = new DemoLine(Q.gui_get_value("ch"), 1);
  // Microseconds: reset low, presence wait and length, the rest of the
  // presence window, a slot, a 1's and a 0's low time.
  var T = fast ? { reset: 70, wait: 3, presence: 10, after: 60, slot: 10, one: 1, zero: 8 }
               : { reset: 480, wait: 30, presence: 120, after: 480, slot: 70, one: 6, zero: 62 };
  var t = 20 * u;
  function reset() {
    line.set(t, 0);
    line.set(t + T.reset * u, 1);
    line.set(t + (T.reset + T.wait) * u, 0);
    line.set(t + (T.reset + T.wait + T.presence) * u, 1);
    t += (T.reset + T.after) * u;
  }
  // A slot: the master pulls the line low; a 1 is released at once, a 0 held
  // (by the master writing or the sensor answering a read).
  function bit(v) {
    line.set(t, 0);
    line.set(t + (v ? T.one : T.zero) * u, 1);
    t += T.slot * u;
  }
  function bytes(list) {
    for (var i = 0; i < list.length; i++) for (var k = 0; k < 8; k++) bit((list[i] >> k) & 1);
  }
  var rom = demo_with_crc(DEMO_ROM);
  function search() {
    bytes([0xF0]);
    for (var i = 0; i < 64; i++) {
      var b = (rom[i >> 3] >> (i & 7)) & 1;
      bit(b);
      bit(b ^ 1);
      bit(b);
    }
  }
  // Each exchange is a reset with its presence pulse, then its bytes (the
  // search in its slots); it is sent whole when it fits before the end.
  function exchange(slots, send) {
    if (t + ((T.reset + T.after) + slots * T.slot + 200) * u > end) return false;
    reset();
    send();
    t += 200 * u;
    return true;
  }
  var spacing = end / DEMO_ROUNDS;
  for (var r = 0; ; r++) {
    var begin = t, pad = demo_scratchpad(r);
    if (!exchange(8 * 9, function () { bytes([0x33].concat(rom)); })) break;  // Read ROM and the sensor's answer
    if (!exchange(8 + 192, search)) break;
    if (!exchange(8 * 10, function () { bytes([0x55].concat(rom, [0x44])); })) break;  // Match ROM, Convert T
    // Match ROM, Read Scratchpad and its answer.
    if (!exchange(8 * 19, function () { bytes([0x55].concat(rom, [0xBE], pad)); })) break;
    t = Math.max(t + 800 * u, begin + spacing);
  }
  line.finish(end);
}
