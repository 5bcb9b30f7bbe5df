/* Protocol meta info:
<NAME> UART </NAME>
<DESCRIPTION>
Asynchronous serial (UART): 5 to 9 data bits, no, odd, even, mark or space parity, 1, 1.5 or 2 stop bits, normal or inverted idle level, LSB or MSB first. One item per frame with framing and parity errors marked, and the bytes in the packet and hex views.
</DESCRIPTION>
<VERSION> 1.1 </VERSION>
<AUTHOR_NAME> Quarvel </AUTHOR_NAME>
<HELP_URL> https://quarvel.example/docs/scripts/uart </HELP_URL>
<RELEASE_NOTES>
V1.1: Stop bits are read at their middles, a start bit turned by a glitch is a framing error, frames of 9 data bits keep all their bits, the totals are logged at the end; demo signals.
V1.0: Initial release.
</RELEASE_NOTES>
*/

function on_draw_gui_decoder() {
  const Q = Quarvel;
  Q.gui_add_ch_selector("ch", "Channel", "UART", 0);
  Q.gui_add_baud_selector("baud", "Baud rate", 115200);
  Q.gui_add_combo_box("data_bits", "Data bits");
  for (let n = 5; n <= 9; n++) Q.gui_add_item_to_combo_box(String(n), n === 8);
  Q.gui_add_combo_box("parity", "Parity");
  Q.gui_add_item_to_combo_box("None", true);
  Q.gui_add_item_to_combo_box("Odd");
  Q.gui_add_item_to_combo_box("Even");
  Q.gui_add_item_to_combo_box("Mark");
  Q.gui_add_item_to_combo_box("Space");
  Q.gui_add_combo_box("stop_bits", "Stop bits");
  Q.gui_add_item_to_combo_box("1", true);
  Q.gui_add_item_to_combo_box("1.5");
  Q.gui_add_item_to_combo_box("2");
  Q.gui_add_combo_box("idle", "Idle level");
  Q.gui_add_item_to_combo_box("High (normal)", true);
  Q.gui_add_item_to_combo_box("Low (inverted)");
  Q.gui_add_combo_box("order", "Bit order");
  Q.gui_add_item_to_combo_box("LSB first", true);
  Q.gui_add_item_to_combo_box("MSB first");
}

function on_eval_gui_decoder() {
  const baud = Quarvel.gui_get_value("baud");
  if (!(baud > 0)) return "The baud rate must be above 0.";
  const rate = Quarvel.get_capture_sample_rate();
  if (rate > 0 && rate / baud < 2) return "The sample rate must be at least twice the baud rate.";
  return "";
}

const PARITY_NONE = 0, PARITY_ODD = 1, PARITY_EVEN = 2, PARITY_MARK = 3, PARITY_SPACE = 4;
const STOP_BITS = [1, 1.5, 2];
// Errors are logged while few, then counted on; the totals at the end.
const LOGGED_ERRORS = 20;
// Frames read at a time.
const BATCH_FRAMES = 16384;

var ch, bit, nbits, parity, stops, inverted, msb_first, frame_bits, read_bits, stop_mask, stop_mids, last_mid;
var frames_seen, framing_errors, parity_errors, names, reversed, odd_ones, wide;
// The items of the frames without errors, by the frame as read (the start
// bit in bit 0, the stop bits last, before an inverted line's levels are
// turned), as a table read once, and the channel of each frame of a batch.
var frame_table, frame_channels;
// A frame whose last stop bit was at the start level, whose next frame may
// follow with no edge before it (-1: none); the end of the capture seen.
var chain_from, last_avail, finished_at;

function hex_of(v, bits) {
  const digits = bits > 8 ? 3 : 2;
  let s = v.toString(16).toUpperCase();
  while (s.length < digits) s = "0" + s;
  return "0x" + s;
}

function char_of(v) {
  return v >= 0x20 && v < 0x7f ? " '" + String.fromCharCode(v) + "'" : "";
}

function note_error(kind, count, at) {
  if (count <= LOGGED_ERRORS || count % 1000 === 0)
    Quarvel.console_warning_msg(kind + " error at sample " + at + " (" + count + " so far)");
}

// Whether a frame's parity bit is right, the data bits as sent in `line`.
function parity_right(line, parity_bit) {
  const want = parity === PARITY_ODD ? odd_ones[line] ^ 1
             : parity === PARITY_EVEN ? odd_ones[line]
             : parity === PARITY_MARK ? 1 : 0;
  return parity_bit === want;
}

function framing_right(frame) {
  return (frame & 1) === 0 && ((frame >> frame_bits) & stop_mask) === stop_mask;
}

// For each frame as read: its item's texts and points, byte and packet text
// when it has neither a framing nor a parity error. Frames wider than a byte
// give their two hex bytes apart.
function frames_of_table() {
  const lines = [], table = [];
  const mask = inverted ? (1 << read_bits) - 1 : 0;
  let stop_points = "";
  for (let i = frame_bits; i < read_bits; i++) stop_points += "1";
  for (let line = 0; line < 1 << nbits; line++) {
    const value = msb_first ? reversed[line] : line;
    const texts = names[value];
    let points = "";
    for (let i = 0; i < nbits; i++) points += (line >> i) & 1 ? "1" : "0";
    points += (parity === PARITY_NONE ? "" : "P") + stop_points;
    const entry = { contents: [texts[1], texts[0], texts[2]], points: points, packet: texts[1] };
    if (!wide) entry.byte = value;
    lines.push(entry);
  }
  for (let raw = 0; raw < 1 << read_bits; raw++) {
    const frame = raw ^ mask, line = (frame >> 1) & ((1 << nbits) - 1);
    const ok = framing_right(frame) && (parity === PARITY_NONE || parity_right(line, (frame >> (nbits + 1)) & 1));
    table.push(ok ? lines[line] : null);
  }
  return table;
}

function on_decode_signals(resume) {
  const Q = Quarvel;
  if (!resume) {
    ch = Q.gui_get_value("ch");
    bit = Q.get_capture_sample_rate() / Q.gui_get_value("baud");
    nbits = 5 + Q.gui_get_value("data_bits");
    wide = nbits > 8;
    parity = Q.gui_get_value("parity");
    stops = STOP_BITS[Q.gui_get_value("stop_bits")] || 1;
    inverted = Q.gui_get_value("idle") === 1 ? 1 : 0;
    msb_first = Q.gui_get_value("order") === 1;
    frame_bits = 1 + nbits + (parity === PARITY_NONE ? 0 : 1);
    // The stop bits are read at their middles: one and two bits at 0.5 (and
    // 1.5), one and a half at 0.75; a frame is read once the last is captured.
    read_bits = frame_bits + (stops === 2 ? 2 : 1);
    stop_mask = (1 << (read_bits - frame_bits)) - 1;
    stop_mids = stops === 2 ? [frame_bits + 0.5, frame_bits + 1.5] : [frame_bits + (stops === 1 ? 0.5 : 0.75)];
    last_mid = stop_mids[stop_mids.length - 1] * bit;
    // Each value's texts, made once: the hex form and the form with its character.
    names = [];
    // And by the data bits as sent: the value MSB first, whether they hold an odd number of ones.
    reversed = [];
    odd_ones = [];
    for (let v = 0; v < 1 << nbits; v++) {
      const h = hex_of(v, nbits);
      names.push([h, h + char_of(v), h.substring(2)]);
      let r = 0, ones = 0;
      for (let i = 0; i < nbits; i++) {
        r = (r << 1) | ((v >> i) & 1);
        ones += (v >> i) & 1;
      }
      reversed.push(r);
      odd_ones.push(ones & 1);
    }
    frame_table = Q.dec_frames_table(frames_of_table());
    frame_channels = [];
    for (let k = 0; k < BATCH_FRAMES; k++) frame_channels.push(ch);
    frames_seen = 0;
    framing_errors = 0;
    parity_errors = 0;
    chain_from = -1;
    last_avail = -1;
    finished_at = -1;
    Q.trs_reset(ch);
  }
  // Locals: the API object is a proxy, each name read through it costs.
  const trs_is_not_last = Q.trs_is_not_last, trs_get_next = Q.trs_get_next, trs_get_previous = Q.trs_get_previous;
  const trs_get_before = Q.trs_get_before, get_available_samples = Q.get_available_samples;
  const bit_sampler_init = Q.bit_sampler_init, bit_sampler_read = Q.bit_sampler_read;
  const dec_item_new = Q.dec_item_new, dec_item_add_content = Q.dec_item_add_content, dec_item_end = Q.dec_item_end;
  const dec_item_add_sample_point = Q.dec_item_add_sample_point, dec_item_emphasize_error = Q.dec_item_emphasize_error;
  const dec_item_add_bit_points = Q.dec_item_add_bit_points;
  const hex_view_add_byte = Q.hex_view_add_byte, packet_view_add_packet = Q.packet_view_add_packet;
  const c = ch, b = bit, inv = inverted, n = nbits, data_mask = (1 << nbits) - 1;
  // A line idle low reads inverted.
  const frame_mask = inverted ? (1 << read_bits) - 1 : 0;
  const colors = Q.PacketColors;
  const data_title = colors.Data.Title, data_content = colors.Data.Content;
  const error_title = colors.Error.Title, error_content = colors.Error.Content;
  const round = Math.round, end_offset = (frame_bits + stops) * b;
  let available = get_available_samples();

  function value_of(frame) {
    const line = (frame >> 1) & data_mask;
    return msb_first ? reversed[line] : line;
  }
  // One frame's item, hex byte(s) and packet; `frame` holds the start bit's
  // middle, the data bits, the parity bit and the stop bits, the first in
  // bit 0, at their levels as sent.
  function add_frame(start, frame) {
    const line = (frame >> 1) & data_mask;  // the data bits in the order sent
    const value = msb_first ? reversed[line] : line;
    let parity_ok = true, parity_bit = -1;
    if (parity !== PARITY_NONE) {
      parity_bit = (frame >> (n + 1)) & 1;
      parity_ok = parity_right(line, parity_bit);
    }
    const start_ok = (frame & 1) === 0;
    const stop_ok = start_ok && ((frame >> frame_bits) & stop_mask) === stop_mask;
    // Math.min(Math.round(start + end_offset), Math.max(start, available - 1)), the first
    // being at least start.
    let end = round(start + end_offset);
    if (end > available - 1) end = start > available - 1 ? start : available - 1;

    dec_item_new(c, start, end);
    const texts = names[value], h = texts[0], hc = texts[1];
    if (!stop_ok || !parity_ok) {
      const what = !stop_ok && !parity_ok ? "framing and parity error" : !stop_ok ? "framing error" : "parity error";
      dec_item_add_content(h + " " + what);
      dec_item_add_content(h + " !");
      dec_item_add_content("!");
      dec_item_emphasize_error();
    } else {
      dec_item_add_content(hc);
      dec_item_add_content(h);
      dec_item_add_content(texts[2]);
    }
    // A start bit turned at its middle by a glitch.
    if (!start_ok) dec_item_add_sample_point(round(start + 0.5 * b), "X");
    if (parity_bit < 0 && stop_ok && stops !== 1.5) {
      // The stop bits' "1" are the points after the data bits'.
      dec_item_add_bit_points(start, b, 1.5, read_bits - 1, line | stop_mask << n);
    } else {
      dec_item_add_bit_points(start, b, 1.5, n, line);
      if (parity_bit >= 0) dec_item_add_sample_point(round(start + (1.5 + n) * b), parity_ok ? "P" : "X");
      for (let i = 0; i < stop_mids.length; i++)
        dec_item_add_sample_point(round(start + stop_mids[i] * b), (frame >> (frame_bits + i)) & 1 ? "1" : "X");
    }
    dec_item_end();
    if (wide) {
      hex_view_add_byte(c, 1, 0, value >> 8);
      hex_view_add_byte(c, 1, 0, value & 0xFF);
    } else {
      hex_view_add_byte(c, 1, 0, value);
    }
    if (!stop_ok || !parity_ok)
      packet_view_add_packet(true, c, start, end, "UART", hc + (stop_ok ? " parity error" : " framing error"),
                             error_title, error_content);
    else
      packet_view_add_packet(true, c, start, end, "UART", hc, data_title, data_content);
    ++frames_seen;
    if (!stop_ok) note_error("framing", ++framing_errors, start);
    if (!parity_ok) note_error("parity", ++parity_errors, start);
  }
  // The frame begun at `start` (its bits as in add_frame), or -1 when the
  // start bit is a glitch: its middle at the idle level, and a quarter before
  // or after it too (a start bit turned only at its middle is a frame, marked).
  function read_frame(start) {
    bit_sampler_init(c, start + 0.5 * b, b);
    let frame;
    if (stops === 1.5) {
      frame = bit_sampler_read(c, frame_bits);
      bit_sampler_init(c, start + stop_mids[0] * b, b);
      frame = (frame | bit_sampler_read(c, 1) << frame_bits) ^ frame_mask;
    } else {
      frame = bit_sampler_read(c, read_bits) ^ frame_mask;
    }
    if ((frame & 1) !== 0) {
      bit_sampler_init(c, start + 0.25 * b, 0.5 * b);
      if (bit_sampler_read(c, 2) !== (inv ? 3 : 0)) return -1;
    }
    return frame;
  }
  // On from the last edge before the last stop bit's middle; on a line held
  // at the start level that edge is this start bit, so step over it.
  function resync(start) {
    trs_get_before(c, round(start + last_mid));
    trs_get_next(c);
  }
  // After a frame whose last stop bit was at the start level: when the line
  // stayed there up to the middle of where the next frame's start bit would
  // be, that is its start bit (back to back, no edge before it). False: wait
  // for more data.
  function follow_chain() {
    const from = chain_from;
    const next = round(from + end_offset);
    const needed = round(next + last_mid);
    if (needed >= available && needed >= (available = get_available_samples())) {
      // Wait for more, unless the capture has ended (a call with nothing new).
      if (available !== last_avail) return false;
      chain_from = -1;
      resync(from);
      return true;
    }
    chain_from = -1;
    const t = trs_get_before(c, round(next + 0.5 * b) + 1);
    if (t.sample_index <= round(from + last_mid)) {
      // Only a frame with its stop bits: a line held at the start level is a
      // break, and a stream read out of step gets back in step at edges.
      const frame = read_frame(next);
      if (frame >= 0 && ((frame >> frame_bits) & stop_mask) === stop_mask) {
        add_frame(next, frame);
        resync(next);
        return true;
      }
    }
    resync(from);
    return true;
  }

  if (stops !== 1.5) {
    // Whole runs of frames in one call each, and their items in one call up
    // to each frame with an error, which is written here.
    const trs_read_frames = Q.trs_read_frames, dec_frames_add = Q.dec_frames_add;
    const hex_view_add_bytes = Q.hex_view_add_bytes;
    const options = { from: 0, step: b, first: 1.5, title: "UART", title_bg: data_title, content_bg: data_content };
    const ends = [], hex_channels = [], hex_starts = [], hex_ends = [], hex_values = [];
    for (;;) {
      while (chain_from >= 0 && follow_chain());
      if (chain_from >= 0) break;
      const r = trs_read_frames(c, inv, b, read_bits, last_mid, BATCH_FRAMES, true);
      const starts = r.start_samples, frames = r.frames, count = r.count;
      available = get_available_samples();
      const last = available - 1;
      for (let k = 0; k < count; k++) {
        const start = starts[k];
        let end = round(start + end_offset);
        if (end > last) end = start > last ? start : last;
        ends[k] = end;
      }
      for (let k = 0; k < count;) {
        options.from = k;
        const to = dec_frames_add(frame_channels, starts, ends, frames, frame_table, options);
        frames_seen += to - k;
        if (wide) {
          hex_channels.length = hex_starts.length = hex_ends.length = hex_values.length = 0;
          for (let j = k; j < to; j++) {
            const v = value_of(frames[j] ^ frame_mask);
            hex_channels.push(c, c), hex_starts.push(starts[j], starts[j]), hex_ends.push(ends[j], ends[j]);
            hex_values.push(v >> 8, v & 0xFF);
          }
          hex_view_add_bytes(hex_channels, hex_starts, hex_ends, hex_values);
        }
        k = to;
        if (k < count) {
          const frame = frames[k] ^ frame_mask;
          add_frame(starts[k], frame);
          // The frames after it are read again from where it leaves the line.
          if (((frame >> (read_bits - 1)) & 1) === 0) {
            chain_from = starts[k];
            break;
          }
          k++;
        }
      }
      if (chain_from < 0 && count < BATCH_FRAMES) break;
    }
  } else {
    for (;;) {
      while (chain_from >= 0 && follow_chain());
      if (chain_from >= 0 || !trs_is_not_last(c)) break;
      const t = trs_get_next(c);
      // A start bit begins where the line leaves its idle level.
      if ((t.value ^ inv) !== 0 || t.sample_index === 0) continue;
      const start = t.sample_index;
      const needed = round(start + last_mid);
      if (needed >= available && needed >= (available = get_available_samples())) {
        trs_get_previous(c);  // come back to this start bit with more data
        break;
      }
      const frame = read_frame(start);
      if (frame < 0) continue;
      add_frame(start, frame);
      if (((frame >> (read_bits - 1)) & 1) === 0) chain_from = start;
      else resync(start);
    }
  }
  // A call that brings nothing new comes at the end of the capture.
  available = get_available_samples();
  if (available === last_avail && finished_at !== available) {
    finished_at = available;
    Q.console_info_msg("UART: " + frames_seen + " frame(s), " + framing_errors + " framing error(s), " +
                       parity_errors + " parity error(s)");
  }
  last_avail = available;
}

// --- Demo signals ------------------------------------------------------------
// What the demo device shows for this decoder: lines of text with a counter
// ("Quarvel demo 0001" and a line end), sent in the form's frame format on
// its channel, the line idle between them, up to the capture's end.

// At most this many lines in a capture: long captures space them out.
const DEMO_LINES = 2000;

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
  const at = Math.round(t);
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

// The text of demo line `n`, as character codes.
function demo_text(n) {
  let count = String(n % 10000);
  while (count.length < 4) count = "0" + count;
  const s = "Quarvel demo " + count + "\r\n", codes = [];
  for (let i = 0; i < s.length; i++) codes.push(s.charCodeAt(i));
  return codes;
}

function on_build_demo_signals() {
  const Q = Quarvel;
  const end = Q.builder_get_maximum_samples_count();
  const b = Q.builder_get_sample_rate() / Q.gui_get_value("baud");
  const n = 5 + Q.gui_get_value("data_bits"), par = Q.gui_get_value("parity");
  const stop_len = STOP_BITS[Q.gui_get_value("stop_bits")] || 1;
  const inv = Q.gui_get_value("idle") === 1, msb = Q.gui_get_value("order") === 1;
  const line = new DemoLine(Q.gui_get_value("ch"), inv ? 0 : 1);
  const level = (logical) => (logical ? 1 : 0) ^ (inv ? 1 : 0);
  const frame_len = (1 + n + (par === PARITY_NONE ? 0 : 1) + stop_len) * b;
  // Sends one frame at `t`; returns where the line is idle again.
  function frame(t, v) {
    line.set(t, level(false));
    let ones = 0;
    for (let i = 0; i < n; i++) {
      const d = (v >> (msb ? n - 1 - i : i)) & 1;
      ones += d;
      line.set(t + (1 + i) * b, level(d));
    }
    if (par !== PARITY_NONE) {
      const p = par === PARITY_ODD ? (ones & 1) ^ 1 : par === PARITY_EVEN ? ones & 1 : par === PARITY_MARK ? 1 : 0;
      line.set(t + (1 + n) * b, level(p));
    }
    line.set(t + frame_len - stop_len * b, level(true));
    return t + frame_len;
  }
  const mask = (1 << n) - 1;
  // The line idles a while before the first frame, and between lines at
  // least eight frames long.
  let t = 12 * b;
  const spacing = Math.max(0, end / DEMO_LINES);
  for (let k = 0; ; k++) {
    const codes = demo_text(k);
    // A line is sent whole or not at all, a stop bit's length of idle after it.
    if (t + codes.length * (frame_len + b) + 2 * b > end) break;
    const begin = t;
    for (let i = 0; i < codes.length; i++) {
      // Nine data bits mark a line's first frame in the ninth.
      const v = (codes[i] | (n === 9 && i === 0 ? 0x100 : 0)) & mask;
      t = frame(t, v);
      // Now and then a pause between two frames of a line.
      if (i % 5 === 4) t += b;
    }
    t = Math.max(t + 8 * frame_len, begin + spacing);
  }
  line.finish(end);
}
