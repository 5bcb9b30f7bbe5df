/* Protocol meta info:
<NAME> SPI </NAME>
<DESCRIPTION>
Serial Peripheral Interface: clock, MOSI and MISO (either may be absent), an optional chip select active low or high, modes 0 to 3 (CPOL/CPHA), MSB or LSB first, words of 4 to 32 bits. One item per word on each data line, the words in the hex view and one packet per chip-select frame.
</DESCRIPTION>
<VERSION> 1.1 </VERSION>
<AUTHOR_NAME> Quarvel </AUTHOR_NAME>
<HELP_URL> https://quarvel.example/docs/scripts/spi </HELP_URL>
<RELEASE_NOTES>
V1.1: Refuses clock and chip select on one channel; demo signals.
V1.0: Initial release.
</RELEASE_NOTES>
*/

function on_draw_gui_decoder() {
  const Q = Quarvel;
  Q.gui_add_ch_selector("clk", "Clock", "SCK", 0);
  Q.gui_add_check_box("use_mosi", "Decode MOSI", true);
  Q.gui_add_ch_selector("mosi", "MOSI", "MOSI", 1);
  Q.gui_add_check_box("use_miso", "Decode MISO", true);
  Q.gui_add_ch_selector("miso", "MISO", "MISO", 2);
  Q.gui_add_check_box("use_cs", "Use chip select", true);
  Q.gui_add_ch_selector("cs", "Chip select", "CS", 3);
  Q.gui_add_combo_box("cs_active", "Chip select active");
  Q.gui_add_item_to_combo_box("Low", true);
  Q.gui_add_item_to_combo_box("High");
  Q.gui_add_combo_box("mode", "Mode");
  Q.gui_add_item_to_combo_box("0 (CPOL 0, CPHA 0)", true);
  Q.gui_add_item_to_combo_box("1 (CPOL 0, CPHA 1)");
  Q.gui_add_item_to_combo_box("2 (CPOL 1, CPHA 0)");
  Q.gui_add_item_to_combo_box("3 (CPOL 1, CPHA 1)");
  Q.gui_add_combo_box("order", "Bit order");
  Q.gui_add_item_to_combo_box("MSB first", true);
  Q.gui_add_item_to_combo_box("LSB first");
  Q.gui_add_combo_box("bits", "Bits per word");
  for (let n = 4; n <= 32; n++) Q.gui_add_item_to_combo_box(String(n), n === 8);
}

function on_eval_gui_decoder() {
  const Q = Quarvel;
  if (!Q.gui_get_value("use_mosi") && !Q.gui_get_value("use_miso")) return "Decode MOSI, MISO or both.";
  // One line cannot be both: the frames would start and end on clock edges.
  if (Q.gui_get_value("use_cs") && Q.gui_get_value("cs") === Q.gui_get_value("clk"))
    return "Clock and chip select are on the same channel: choose another channel for one of them.";
  return "";
}

// Packet texts: at most this many words each.
const PACKET_WORDS = 16;

var clk, cs, use_cs, cs_active, edge, msb_first, bits, lines, names, digits;
// The frame being read: its chip-select start, its end (-1 while unknown),
// where the next word starts, its words per line and their packet texts so
// far (the first PACKET_WORDS words).
var in_frame, frame_start, frame_end, pos, word_counts, word_texts;

var small_hex = null;  // the texts of every word up to 12 bits, made once
var spaced_hex = null;  // and each after a space
// The API functions, read once per run: the API object is a proxy, each
// name read through it costs.
var api = null;

function hex_of(v) {
  if (small_hex !== null && v < small_hex.length) return small_hex[v];
  let s = v.toString(16).toUpperCase();
  while (s.length < digits) s = "0" + s;
  return "0x" + s;
}

function start_frame(at) {
  in_frame = true;
  frame_start = at;
  frame_end = -1;
  // A clock edge on the very sample the chip select becomes active counts.
  pos = at > 0 ? at - 1 : 0;
  word_counts = [];
  word_texts = [];
  for (let k = 0; k < lines.length; k++) word_counts.push(0), word_texts.push("");
}

// A word of line k into its packet text.
function add_word(k, v) {
  const n = word_counts[k]++;
  if (n >= PACKET_WORDS) return;
  if (n === 0) word_texts[k] = hex_of(v);
  else word_texts[k] += v < spaced_hex.length ? spaced_hex[v] : " " + hex_of(v);
}

// The packet text of a line's words: the first PACKET_WORDS of them.
function packet_text(k) {
  return word_counts[k] > PACKET_WORDS ? word_texts[k] + " …" : word_texts[k];
}

function end_frame() {
  in_frame = false;
  if (!use_cs) return;
  const colors = api.colors, add_packet = api.packet_view_add_packet;
  const count = word_counts[0];
  add_packet(true, clk, frame_start, frame_end, "SPI", count + " word" + (count === 1 ? "" : "s"), colors.Head.Title,
             colors.Head.Content);
  for (let k = 0; k < lines.length; k++)
    add_packet(false, lines[k], frame_start, frame_end, names[k], packet_text(k), colors.Data.Title,
               colors.Data.Content);
}

var hex_view_add_byte = null;
// Words read at a time while they fit a byte, and the channel of each of
// their items (the lines in turn).
const BATCH_WORDS = 4096;
var batch_channels = null;
// The items of such words by value: a table of dec_frames_add read once.
var word_table = -1;

// The bytes of a word for the hex view, most significant first.
function add_hex(ch, v) {
  if (bits <= 8) return hex_view_add_byte(ch, 1, 0, v);
  for (let s = Math.ceil(bits / 8) * 8 - 8; s >= 0; s -= 8) hex_view_add_byte(ch, 1, 0, Math.floor(v / 2 ** s) & 255);
}

// Words `from` to `to` of a batch (the lines in turn) into the current
// frame's packet texts: only its first words make them.
function count_words(v, from, to) {
  const nl = lines.length, n = to - from;
  for (let k = 0; k < nl; k++) {
    const have = word_counts[k], take = Math.min(Math.max(0, PACKET_WORDS - have), n);
    if (take > 0) {
      const text = api.texts_join(word_table, v, from * nl + k, nl, take, " ");
      word_texts[k] = have === 0 ? text : word_texts[k] + " " + text;
    }
    word_counts[k] = have + n;
  }
}

// Reads whole chip-select frames, many a call, while no frame is open.
// Returns false when the chip select has no transition left; true with the
// frame open that the caller reads on (frame_end -1: its end not yet known).
function read_frames() {
  // Everything a frame needs in locals: each read of a script-wide name costs.
  const A = api;
  const sync_decode_frames = A.sync_decode_frames, dec_frames_add = A.dec_frames_add, texts_join = A.texts_join;
  const add_packet = A.packet_view_add_packet, colors = A.colors;
  const head_title = colors.Head.Title, head_content = colors.Head.Content;
  const data_title = colors.Data.Title, data_content = colors.Data.Content;
  const c = clk, l = lines, n_names = names, nl = lines.length, table = word_table, channels = batch_channels;
  const m = msb_first ? 1 : 0;
  for (;;) {
    const r = sync_decode_frames(c, l, cs, edge, m, bits, cs_active, BATCH_WORDS);
    const v = r.unsigned_words;
    if (v.length > 0) dec_frames_add(channels, r.start_samples, r.end_samples, v, table);
    const starts = r.frame_starts, ends = r.frame_ends, fw = r.frame_words, nf = fw.length;
    let from = 0;
    for (let f = 0; f < nf; f++) {
      const start = starts[f], end = ends[f], count = fw[f] - from;
      if (f === nf - 1 && r.cut_bits > 0) cut_word(r.cut_bits, r.cut_start, r.cut_end);
      add_packet(true, c, start, end, "SPI", count + " word" + (count === 1 ? "" : "s"), head_title, head_content);
      // A line's packet text: its first PACKET_WORDS words.
      const take = count < PACKET_WORDS ? count : PACKET_WORDS, more = count > PACKET_WORDS ? " …" : "";
      for (let k = 0; k < nl; k++)
        add_packet(false, l[k], start, end, n_names[k], take > 0 ? texts_join(table, v, from * nl + k, nl, take, " ") + more : "",
                   data_title, data_content);
      from = fw[f];
    }
    if (r.state === 0) return false;
    if (r.state >= 2) {
      start_frame(r.open_start);
      frame_end = r.open_end;
      count_words(v, from, r.count);
      pos = r.end_sample;
      return true;
    }
  }
}

// Reads the words of the current frame whose edges lie before `stop`. At the
// frame's end (`frame_done`) a cut word is shown as such; at the end of the
// data so far it is read again when more comes.
function read_words(stop, frame_done) {
  const A = api;
  const sync_decode = A.sync_decode, dec_item_new = A.dec_item_new, dec_item_add_content = A.dec_item_add_content;
  const dec_item_end = A.dec_item_end, sync_decode_words = A.sync_decode_words, dec_frames_add = A.dec_frames_add;
  const c = clk, l = lines, e = edge, m = msb_first ? 1 : 0, w = bits, nl = lines.length, table = small_hex;
  for (;;) {
    if (w <= 8) {
      // The whole words there are, in one call; the word after them (cut,
      // or still to come) is read on its own below.
      const b = sync_decode_words(c, l, pos, e, m, w, stop, BATCH_WORDS);
      const v = b.unsigned_words, n = v.length;
      if (n > 0) {
        dec_frames_add(batch_channels, b.start_samples, b.end_samples, v, word_table);
        if (use_cs) count_words(v, 0, n / nl);
        pos = b.end_sample;
        if (b.count === BATCH_WORDS) continue;
      }
      // The word after them, when it met the stop: no need to read it again.
      if (b.count < BATCH_WORDS && b.cut_bits >= 0) {
        if (b.cut_bits > 0 && frame_done) cut_word(b.cut_bits, b.cut_start, b.cut_end), pos = b.cut_end;
        return;
      }
    }
    const r = sync_decode(c, l, pos, e, m, w, 0, 0, stop);
    if (r.valid_bits === 0) return;
    if (r.valid_bits < bits || r.unsigned_words.length === 0) {
      if (frame_done && r.unsigned_words.length > 0) partial(r);
      return;
    }
    const pts = r.sampling_points;
    const first = pos + pts[0], last = pos + pts[pts.length - 1];
    for (let k = 0; k < l.length; k++) {
      const v = r.unsigned_words[k];
      dec_item_new(l[k], first, last);
      dec_item_add_content(hex_of(v));
      dec_item_end();
      add_hex(l[k], v);
      if (use_cs) add_word(k, v);
    }
    pos = r.end_sample;
  }
}

// A word cut by the end of its frame: shown, but not a byte.
function partial(r) {
  const pts = r.sampling_points;
  cut_word(r.valid_bits, pos + pts[0], pos + pts[pts.length - 1]);
  pos = r.end_sample;
}

function cut_word(valid_bits, first, last) {
  const Q = Quarvel;
  for (let k = 0; k < lines.length; k++) {
    Q.dec_item_new(lines[k], first, last);
    Q.dec_item_add_content("incomplete word (" + valid_bits + " of " + bits + " bits)");
    Q.dec_item_add_content(valid_bits + " bits");
    Q.dec_item_emphasize_warning();
    Q.dec_item_end();
  }
}

function on_decode_signals(resume) {
  const Q = Quarvel;
  if (!resume) {
    api = {
      sync_decode: Q.sync_decode, sync_decode_words: Q.sync_decode_words, dec_item_new: Q.dec_item_new,
      dec_item_add_content: Q.dec_item_add_content, dec_item_end: Q.dec_item_end, dec_frames_add: Q.dec_frames_add,
      texts_join: Q.texts_join, sync_decode_frames: Q.sync_decode_frames, packet_view_add_packet: Q.packet_view_add_packet,
      trs_is_not_last: Q.trs_is_not_last, trs_get_next: Q.trs_get_next, colors: Q.PacketColors
    };
    hex_view_add_byte = Q.hex_view_add_byte;
    clk = Q.gui_get_value("clk");
    use_cs = Q.gui_get_value("use_cs") === true;
    cs = Q.gui_get_value("cs");
    cs_active = Q.gui_get_value("cs_active") === 1 ? 1 : 0;
    const mode = Q.gui_get_value("mode");
    const cpol = mode >> 1 & 1, cpha = mode & 1;
    // Data is taken on the first clock edge of a bit in modes 0 and 2, on the
    // second in modes 1 and 3: rising for modes 0 and 3, falling for 1 and 2.
    edge = (cpol ^ cpha) ? 0 : 1;
    msb_first = Q.gui_get_value("order") !== 1;
    bits = 4 + Q.gui_get_value("bits");
    digits = Math.ceil(bits / 4);
    small_hex = null;
    const table = [];
    for (let v = 0; v < 2 ** Math.min(bits, 12); v++) table.push(hex_of(v));
    small_hex = table;
    spaced_hex = table.map((t) => " " + t);
    // Each word's item text and its byte.
    if (bits <= 8) word_table = Q.dec_frames_table(table.map((t, v) => ({ contents: [t], byte: v, packet: t })));
    lines = [];
    names = [];
    if (Q.gui_get_value("use_mosi") === true) lines.push(Q.gui_get_value("mosi")), names.push("MOSI");
    if (Q.gui_get_value("use_miso") === true) lines.push(Q.gui_get_value("miso")), names.push("MISO");
    batch_channels = [];
    for (let j = 0; j < BATCH_WORDS; j++) for (let k = 0; k < lines.length; k++) batch_channels.push(lines[k]);
    in_frame = false;
    if (use_cs) Q.trs_reset(cs);
    else start_frame(0);
  }
  if (lines.length === 0) return;
  if (!use_cs) {
    // One endless frame: whole words up to the data's end.
    read_words(Q.get_available_samples(), false);
    return;
  }
  const trs_is_not_last = api.trs_is_not_last, trs_get_next = api.trs_get_next;
  for (;;) {
    if (!in_frame && bits <= 8 && !read_frames()) return;
    if (!in_frame) {
      if (!trs_is_not_last(cs)) return;
      const t = trs_get_next(cs);
      if (t.value !== cs_active) continue;
      start_frame(t.sample_index);
    }
    if (frame_end < 0) {
      if (trs_is_not_last(cs)) {
        // A clock edge on the sample the chip select ends still counts.
        frame_end = trs_get_next(cs).sample_index;
      } else {
        // Still selected: the whole words so far; the rest when more comes.
        read_words(Q.get_available_samples(), false);
        return;
      }
    }
    read_words(frame_end + 1, true);
    end_frame();
  }
}

// --- Demo signals ------------------------------------------------------------
// What the demo device shows for this decoder: a controller writing and
// reading the registers of a peripheral, one chip-select frame a register
// access (the command word with its read flag in the top bit, then the data
// words, MISO answering reads), in the form's mode, bit order and word size
// on its channels, the bus idle between frames.

// At most this many rounds of frames in a capture: long captures space them out.
const DEMO_ROUNDS = 1000;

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

// A value of `bits` bits made from `k`, the same for every run.
function demo_word(k, bits) {
  return (Math.imul(k + 1, 0x9E3779B1) >>> 0) % 2 ** bits;
}

// Round `r`'s frames: the words on MOSI and MISO. A command word carries the
// read flag in its top bit and a register number below; a peripheral answers
// a read on MISO, and sends all ones while it is written.
function demo_frames(r, bits) {
  const top = 2 ** (bits - 1), ones = 2 ** bits - 1;
  const reg = (n) => n % top;
  const write = (n, values) => ({ mosi: [reg(n)].concat(values), miso: values.map(() => ones).concat([ones]) });
  const read = (n, values) => ({ mosi: [top + reg(n)].concat(values.map(() => 0)), miso: [ones].concat(values) });
  return [
    write(0x01, [demo_word(r, bits)]),
    read(0x0F, [demo_word(1000 + r, bits)]),
    read(0x10, [demo_word(2000 + r, bits), demo_word(3000 + r, bits), demo_word(4000 + r, bits), demo_word(5000 + r, bits)]),
  ];
}

function on_build_demo_signals() {
  const Q = Quarvel;
  const end = Q.builder_get_maximum_samples_count();
  const mode = Q.gui_get_value("mode"), cpol = (mode >> 1) & 1, cpha = mode & 1;
  const lsb = Q.gui_get_value("order") === 1, bits = 4 + Q.gui_get_value("bits");
  const active = Q.gui_get_value("cs_active") === 1 ? 1 : 0;
  // One line a channel: a channel chosen twice carries its first role only.
  const taken = {};
  function claim(use, ch, level) {
    if (!use || taken[ch]) return null;
    taken[ch] = true;
    return new DemoLine(ch, level);
  }
  const clk = claim(true, Q.gui_get_value("clk"), cpol);
  const cs = claim(Q.gui_get_value("use_cs") === true, Q.gui_get_value("cs"), active ^ 1);
  const mosi = claim(Q.gui_get_value("use_mosi") === true, Q.gui_get_value("mosi"), 0);
  const miso = claim(Q.gui_get_value("use_miso") === true, Q.gui_get_value("miso"), 1);
  // Half a clock period (1 MHz when the sample rate allows), and when the
  // data lines change after the edge that shifts them out.
  const h = Math.max(4, Q.builder_get_sample_rate() / 2e6), q = h / 4;
  let t = 8 * h;
  function word(out, back) {
    for (let i = 0; i < bits; i++) {
      const k = lsb ? i : bits - 1 - i;
      // Mode 0 and 2 set the data before the first edge of the bit, 1 and 3
      // on it; the other edge samples.
      if (cpha === 1) clk.set(t, cpol ^ 1);
      if (mosi) mosi.set(t + q, Math.floor(out / 2 ** k) & 1);
      if (miso) miso.set(t + q, Math.floor(back / 2 ** k) & 1);
      clk.set(t + h, cpha === 1 ? cpol : cpol ^ 1);
      if (cpha === 0) clk.set(t + 2 * h, cpol);
      t += 2 * h;
    }
    if (cpha === 1) t += h;
  }
  function frame(f) {
    if (cs) cs.set(t, active);
    t += 2 * h;
    for (let w = 0; w < f.mosi.length; w++) {
      word(f.mosi[w], f.miso[w]);
      t += h;  // a pause between words
    }
    t += h;
    if (cs) cs.set(t, active ^ 1);
    if (mosi) mosi.set(t + q, 0);
    if (miso) miso.set(t + q, 1);
  }
  const spacing = end / DEMO_ROUNDS;
  for (let r = 0; ; r++) {
    const begin = t, list = demo_frames(r, bits);
    let need = 0;
    for (const f of list) need += (f.mosi.length * (2 * bits + 2) + 4) * h + 10 * h;
    if (t + need > end) break;
    for (const f of list) {
      frame(f);
      t += 10 * h;
    }
    t = Math.max(t + 40 * h, begin + spacing);
  }
  if (clk) clk.finish(end);
  if (cs) cs.finish(end);
  if (mosi) mosi.finish(end);
  if (miso) miso.finish(end);
}
