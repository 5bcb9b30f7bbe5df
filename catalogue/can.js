/* Protocol meta info:
<NAME> CAN </NAME>
<DESCRIPTION>
CAN 2.0 bus decoder for the receive line of a transceiver: standard and extended identifiers, remote frames, DLC, data bytes, CRC check, ACK slot, stuff and form errors, with a packet per frame and error counts.
</DESCRIPTION>
<VERSION> 1.1 </VERSION>
<AUTHOR_NAME> Quarvel </AUTHOR_NAME>
<HELP_URL> https://quarvel.example/docs/scripts/can </HELP_URL>
<RELEASE_NOTES>
V1.1: Demo signals.
V1.0: Initial release.
</RELEASE_NOTES>
*/

// Dominant is low. A frame starts with a falling edge on an idle bus (hard
// synchronisation) and every later falling edge resynchronises the bit
// timing; bits are sampled at the sample point. Pulses shorter than a
// quarter of a bit are glitches and taken out before decoding. After an
// error the decoder waits for eleven recessive bits (an error delimiter and
// the intermission, or an idle bus) before it takes a falling edge as the
// next start of frame. A capture that begins recessive for at least six bits
// begins outside the stuffed part of a frame, so its first falling edge may
// start one; one that begins otherwise waits for the bus to go idle.

var SAMPLE_POINTS = [50, 60, 62.5, 70, 75, 80, 87.5, 90];

function on_draw_gui_decoder() {
  Quarvel.gui_add_ch_selector("ch", "CAN receive line", "CAN", 0);
  Quarvel.gui_add_baud_selector("bitrate", "Bit rate", 500000);
  Quarvel.gui_add_combo_box("sp", "Sample point");
  for (var i = 0; i < SAMPLE_POINTS.length; i++)
    Quarvel.gui_add_item_to_combo_box(SAMPLE_POINTS[i] + " %", SAMPLE_POINTS[i] === 75);
}

function on_eval_gui_decoder() {
  var bitrate = Quarvel.gui_get_value("bitrate"), rate = Quarvel.get_capture_sample_rate();
  if (!(bitrate > 0)) return "The bit rate must be above 0.";
  if (rate > 0 && rate < 4 * bitrate)
    return "The sample rate must be at least four times the bit rate (" + Quarvel.engineering_notation(4 * bitrate, 3) +
           "Hz for " + Quarvel.engineering_notation(bitrate, 3) + "bit/s).";
  return "";
}

var Q = Quarvel;

function hex(v, digits) {
  var t = v.toString(16).toUpperCase();
  while (t.length < digits) t = "0" + t;
  return "0x" + t;
}

// --- Reading the line: new transitions, with glitches taken out ---------

var ch = 0, T = 1, SP = 0.75, glitch = 0;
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

function settle(avail) {
  if (pend >= 0 && avail - pend >= glitch) {
    lvl = 1 - lvl;
    line_edge(pend, lvl);
    pend = -1;
  }
  return pend >= 0 ? pend : avail;
}

// --- Bit timing ----------------------------------------------------------

var state = "idle";      // start, idle, frame, recover
var level = 1;           // the filtered line level
var bstart = 0;          // start of the next bit to sample
var last_rise = 0;       // when the line last became recessive
var ifs_from = -Infinity; // end of the last frame: a dominant bit in the first two intermission bits is an overload

function line_edge(t, v) {
  sample_until(t);
  level = v;
  if (v === 1) {
    last_rise = t;
    return;
  }
  if (state === "frame") {
    bstart = t;  // resynchronisation: this edge starts the next bit
  } else if (state === "idle" || (state === "start" && t >= 5.5 * T) || t - last_rise >= 10.5 * T) {
    begin_frame(t);
  } else if (state === "start") {
    state = "recover";
  }
}

function sample_until(limit) {
  while (state === "frame") {
    var s = bstart + SP * T;
    if (!(s < limit)) return;
    var b0 = bstart;
    bstart += T;
    frame_bit(level, b0, Math.round(s));
  }
}

// --- Frame ----------------------------------------------------------------

var counts = { frames: 0, good: 0, crc: 0, stuff: 0, ack: 0, form: 0, overload: 0, cut: 0 };
var f;  // the frame being decoded

function begin_frame(t) {
  state = "frame";
  bstart = t;
  f = {
    start: t, stuffing: true, tail: false, run_v: -1, run_n: 0, crc: 0, crc_calc: 0,
    field: "sof", len: 1, pos: 0, val: 0, from: t, points: [],
    id: 0, id_known: false, ext: false, rtr: 0, dlc: -1, nbytes: 0, data: [], errors: [], ack: false, crc_ok: false
  };
}

function item(from, to, texts, emphasis, points) {
  Q.dec_item_new(ch, from, to);
  for (var i = 0; i < texts.length; i++) Q.dec_item_add_content(texts[i]);
  if (points) for (var k = 0; k < points.length; k++) Q.dec_item_add_sample_point(points[k][0], points[k][1]);
  if (emphasis === 1) Q.dec_item_emphasize_success();
  else if (emphasis === 2) Q.dec_item_emphasize_warning();
  else if (emphasis === 3) Q.dec_item_emphasize_error();
  Q.dec_item_end();
}

function frame_bit(b, start, s) {
  if (f.field === "sof" && b !== 0) {  // no dominant bit at the sample point: not a frame
    state = "idle";
    return;
  }
  if (f.field === "sof" && f.start < ifs_from + 1.5 * T) {  // in the first two bits of the intermission
    overload(f.start);
    return;
  }
  if (f.stuffing) {
    if (f.run_n === 5) {
      if (b === f.run_v) {
        stuff_error(start);
        return;
      }
      f.run_v = b;
      f.run_n = 1;
      f.points.push([s, "X"]);
      if (f.tail) f.stuffing = false;
      return;
    }
    if (f.tail) {
      f.stuffing = false;
    } else if (b === f.run_v) {
      f.run_n++;
    } else {
      f.run_v = b;
      f.run_n = 1;
    }
  }
  deliver(b, start, s);
}

function crc_step(b) {
  var next = b ^ ((f.crc >> 14) & 1);
  f.crc = (f.crc << 1) & 0x7FFF;
  if (next) f.crc ^= 0x4599;
}

function expect(field, len, start) {
  f.field = field;
  f.len = len;
  f.pos = 0;
  f.val = 0;
  f.from = start;
  f.points = [];
}

function deliver(b, start, s) {
  var fd = f.field;
  if (fd !== "crc" && f.stuffing) crc_step(b);
  if (f.pos === 0) f.from = Math.round(start);
  f.val = f.val * 2 + b;
  f.pos++;
  f.points.push([s, b ? "1" : "0"]);
  var end = start + T;
  if ((fd === "crc_del" || fd === "ack_del" || fd === "eof") && b === 0) {
    if (fd !== "eof" || f.pos < f.len) {
      form_error(start, end, fd);
      return;
    }
    f.overload = true;  // at the last bit of EOF: the frame stands, an overload flag begins
  }
  if (f.pos < f.len) return;
  field_done(fd, f.val, f.from, Math.round(end));
}

function field_done(fd, v, from, to) {
  var pts = f.points;
  switch (fd) {
    case "sof":
      counts.frames++;
      item(from, to, ["Start of frame", "SOF", "S"], 0, pts);
      expect("id", 11, to);
      break;
    case "id":
      f.id = v;
      f.id_from = from;
      f.id_to = to;
      f.id_points = pts;
      expect("bit12", 1, to);
      break;
    case "bit12":
      f.bit12 = v;
      f.bit12_from = from;
      f.bit12_points = pts;
      expect("ide", 1, to);
      break;
    case "ide":
      f.ext = v === 1;
      if (!f.ext) {
        f.id_known = true;
        item(f.id_from, f.id_to, ["Identifier: " + hex(f.id, 3), "ID " + hex(f.id, 3), hex(f.id, 3)], 0, f.id_points);
        f.rtr = f.bit12;
        rtr_item(f.bit12_from, from);
        item(from, to, ["Standard format (IDE = 0)", "IDE 0", "I"], 0, pts);
        expect("r0", 1, to);
      } else {
        item(f.id_from, f.id_to, ["Base identifier: " + hex(f.id, 3), "Base " + hex(f.id, 3), hex(f.id, 3)], 0,
             f.id_points);
        item(f.bit12_from, from, f.bit12 ? ["Substitute remote request (SRR)", "SRR", "S"] :
                                           ["SRR bit is dominant", "SRR!", "!"], f.bit12 ? 0 : 2, f.bit12_points);
        item(from, to, ["Extended format (IDE = 1)", "IDE 1", "I"], 0, pts);
        expect("id_b", 18, to);
      }
      break;
    case "id_b":
      f.id = f.id * 262144 + v;
      f.id_known = true;
      item(from, to, ["Extended identifier: " + hex(f.id, 8), "ID " + hex(f.id, 8), hex(f.id, 8)], 0, pts);
      expect("rtr", 1, to);
      break;
    case "rtr":
      f.rtr = v;
      rtr_item(from, to, pts);
      expect("r1", 1, to);
      break;
    case "r1":
    case "r0":
      item(from, to, ["Reserved bit " + fd + " = " + v, fd, "r"], 0, pts);
      expect(fd === "r1" ? "r0" : "dlc", fd === "r1" ? 1 : 4, to);
      break;
    case "dlc":
      f.dlc = v;
      f.nbytes = f.rtr ? 0 : Math.min(v, 8);
      item(from, to, ["Data length code: " + v + (v > 8 ? " (8 bytes)" : ""), "DLC " + v, "" + v], 0, pts);
      if (f.nbytes > 0) expect("data", 8, to);
      else begin_crc(to);
      break;
    case "data":
      f.data.push(v);
      item(from, to, ["Data byte " + f.data.length + ": " + hex(v, 2), hex(v, 2)], 0, pts);
      Q.hex_view_add_byte(ch, from, to, v);
      if (f.data.length < f.nbytes) expect("data", 8, to);
      else begin_crc(to);
      break;
    case "crc":
      f.tail = true;  // a stuff bit may still follow the last CRC bit
      f.crc_ok = v === f.crc_calc;
      if (f.crc_ok) {
        item(from, to, ["CRC " + hex(v, 4) + " ok", "CRC ok", "C"], 1, pts);
      } else {
        counts.crc++;
        f.errors.push("CRC error");
        item(from, to, ["CRC error: received " + hex(v, 4) + ", computed " + hex(f.crc_calc, 4), "CRC error", "CRC!"], 3,
             pts);
      }
      expect("crc_del", 1, to);
      break;
    case "crc_del":
      item(from, to, ["CRC delimiter", "Del", "D"], 0, pts);
      expect("ack", 1, to);
      break;
    case "ack":
      if (v === 0) {
        f.ack = true;
        item(from, to, ["Acknowledged", "ACK", "A"], 1, pts);
      } else {
        counts.ack++;
        f.errors.push("no ACK");
        item(from, to, ["No acknowledge: the ACK slot is recessive", "No ACK", "NAK"], 3, pts);
      }
      expect("ack_del", 1, to);
      break;
    case "ack_del":
      item(from, to, ["ACK delimiter", "Del", "D"], 0, pts);
      expect("eof", 7, to);
      break;
    case "eof":
      item(from, to, ["End of frame", "EOF", "E"], 0, pts);
      if (f.errors.length === 0) counts.good++;
      end_frame(to, "idle");
      if (f.overload) overload(to - T);
      break;
  }
}

function rtr_item(from, to, pts) {
  if (f.rtr) item(from, to, ["Remote frame (RTR = 1)", "RTR", "R"], 0, pts || f.bit12_points);
  else item(from, to, ["Data frame (RTR = 0)", "Data", "D"], 0, pts || f.bit12_points);
}

function begin_crc(at) {
  f.crc_calc = f.crc;
  expect("crc", 15, at);
}

function stuff_error(start) {
  counts.stuff++;
  f.errors.push("stuff error");
  var to = Math.round(start + T);
  item(Math.round(start), to, ["Stuff error: six equal bits in a row", "Stuff error", "!"], 3, [[Math.round(start + SP * T), "X"]]);
  end_frame(to, "recover");
}

function form_error(start, end, fd) {
  counts.form++;
  var where = fd === "eof" ? "end of frame" : fd === "crc_del" ? "CRC delimiter" : "ACK delimiter";
  f.errors.push("form error");
  item(Math.round(start), Math.round(end), ["Form error: dominant bit in the " + where, "Form error", "!"], 3);
  end_frame(Math.round(end), "recover");
}

function summary() {
  var t = !f.id_known ? "ID ?" : f.ext ? "ID " + hex(f.id, 8) + " (extended)" : "ID " + hex(f.id, 3);
  if (f.id_known && f.rtr) t += ", remote";
  if (f.dlc >= 0) t += ", DLC " + f.dlc;
  if (f.data.length) {
    var d = [];
    for (var i = 0; i < f.data.length; i++) d.push(hex(f.data[i], 2).substring(2));
    t += ": " + d.join(" ");
  }
  return t;
}

// An overload flag: six dominant bits, then its delimiter; the bus is taken
// up again once it is idle.
function overload(t) {
  counts.overload++;
  item(Math.round(t), Math.round(t + 6 * T), ["Overload frame", "Overload", "O"], 2);
  state = "recover";
}

function end_frame(to, next) {
  var bad = f.errors.length > 0;
  var colors = bad ? Q.PacketColors.Error : Q.PacketColors.Data;
  var content = summary() + (bad ? " \u2013 " + f.errors.join(", ") : f.ack ? ", ACK" : "");
  Q.packet_view_add_packet(true, ch, f.start, to, "CAN", content, colors.Title, colors.Content);
  state = next;
  ifs_from = to;
}

// --- Capture end -------------------------------------------------------------

function finish(avail) {
  if (state === "frame") {
    counts.cut++;
    var from = f.pos > 0 ? f.from : Math.round(bstart);
    if (from < avail) {
      f.errors.push("cut by the end of the capture");
      item(from, avail, ["Frame cut by the end of the capture", "Cut", "?"], 2, f.points);
    }
    end_frame(avail, "recover");
  }
  var c = counts;
  Q.console_info_msg("CAN: " + c.frames + " frame(s), " + c.good + " without error, " + c.crc + " CRC error(s), " +
                     c.stuff + " stuff error(s), " + c.ack + " missing ACK(s), " + c.form + " form error(s), " +
                     c.overload + " overload frame(s), " + c.cut + " cut by the end of the capture");
}

function on_decode_signals(resume) {
  if (!resume) {
    ch = Q.gui_get_value("ch");
    T = Q.get_capture_sample_rate() / Q.gui_get_value("bitrate");
    var sp = SAMPLE_POINTS[Q.gui_get_value("sp")];
    SP = (sp === undefined ? 75 : sp) / 100;
    glitch = T / 4;
    Q.trs_reset(ch);
  }
  var c = ch;
  while (Q.trs_is_not_last(c)) {
    var tr = Q.trs_get_next(c);
    if (!started) {
      started = true;
      lvl = level = tr.value;
      state = lvl === 1 ? "start" : "recover";
      last_rise = lvl === 1 ? 0 : Infinity;
      continue;
    }
    raw_edge(tr.sample_index, tr.value);
  }
  var avail = Q.get_available_samples();
  sample_until(settle(avail));
  // A call that brings nothing new comes at the end of the capture: a frame
  // still open was cut by it.
  if (avail === last_avail && finished_at !== avail) {
    finished_at = avail;
    sample_until(avail);
    finish(avail);
  }
  last_avail = avail;
}

// --- Demo signals ------------------------------------------------------------
// What the demo device shows for this decoder: a few nodes' frames at the
// form's bit rate on its channel (standard identifiers with data, a remote
// frame and an extended identifier), each acknowledged, the bus idle
// between them.

// At most this many rounds of frames in a capture: long captures space them out.
var DEMO_ROUNDS = 1000;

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

// Round `r`'s frames: identifier, extended or not, remote or not, data bytes.
function demo_frames(r) {
  var rpm = 800 + 25 * (r % 40);
  return [
    { id: 0x0F0, ext: false, rtr: false, data: [rpm >> 8, rpm & 0xFF] },
    { id: 0x123, ext: false, rtr: false, data: [r & 0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77] },
    { id: 0x7DF, ext: false, rtr: true, data: [] },
    { id: 0x18DAF110, ext: true, rtr: false, data: [0x02, 0x10, 0x03] },
  ];
}

// A frame's bits from its start of frame to its CRC, before stuffing.
function demo_frame_bits(fr) {
  var bits = [0];
  function put(v, n) {
    for (var k = n - 1; k >= 0; k--) bits.push(Math.floor(v / 2 ** k) & 1);
  }
  if (fr.ext) {
    put(Math.floor(fr.id / 2 ** 18), 11);
    put(1, 1);  // SRR
    put(1, 1);  // IDE
    put(fr.id % 2 ** 18, 18);
    put(fr.rtr ? 1 : 0, 1);
    put(0, 2);  // r1, r0
  } else {
    put(fr.id, 11);
    put(fr.rtr ? 1 : 0, 1);
    put(0, 2);  // IDE, r0
  }
  put(fr.data.length, 4);
  if (!fr.rtr) for (var i = 0; i < fr.data.length; i++) put(fr.data[i], 8);
  var crc = 0;
  for (var j = 0; j < bits.length; j++) {
    var next = bits[j] ^ ((crc >> 14) & 1);
    crc = (crc << 1) & 0x7FFF;
    if (next) crc ^= 0x4599;
  }
  put(crc, 15);
  return bits;
}

function on_build_demo_signals() {
  var end = Q.builder_get_maximum_samples_count();
  var T = Q.builder_get_sample_rate() / Q.gui_get_value("bitrate");
  var line = new DemoLine(Q.gui_get_value("ch"), 1);
  var t = 20 * T;
  function bit(v) {
    line.set(t, v);
    t += T;
  }
  function frame(fr) {
    var bits = demo_frame_bits(fr), run = 0, last = -1;
    for (var i = 0; i < bits.length; i++) {
      bit(bits[i]);
      run = bits[i] === last ? run + 1 : 1;
      last = bits[i];
      if (run === 5) {
        // A stuff bit after five equal ones.
        last ^= 1;
        bit(last);
        run = 1;
      }
    }
    bit(1);  // CRC delimiter
    bit(0);  // the receivers' ACK
    for (var k = 0; k < 1 + 7 + 3; k++) bit(1);  // ACK delimiter, end of frame, intermission
  }
  var spacing = end / DEMO_ROUNDS;
  for (var r = 0; ; r++) {
    var begin = t, list = demo_frames(r);
    // At most 160 bits a frame with its stuff bits, and the gaps.
    if (t + list.length * (160 + 20) * T > end) break;
    for (var f = 0; f < list.length; f++) {
      frame(list[f]);
      t += 20 * T;  // the bus idle between frames
    }
    t = Math.max(t + 100 * T, begin + spacing);
  }
  line.finish(end);
}
