/* Protocol meta info:
<NAME> I2C </NAME>
<DESCRIPTION>
I2C bus: start, repeated start and stop conditions, 7- and 10-bit addresses with read/write, data bytes and ACK/NAK. One item per condition and byte, the data bytes in the hex view and one packet per transaction.
</DESCRIPTION>
<VERSION> 1.2 </VERSION>
<AUTHOR_NAME> Quarvel </AUTHOR_NAME>
<HELP_URL> https://quarvel.example/docs/scripts/i2c </HELP_URL>
<RELEASE_NOTES>
V1.2: Decodes long captures several times faster.
V1.1: Decodes long captures about three times faster; a capture begun with a line low or inside a transfer decodes from the first START; demo signals.
V1.0: Initial release.
</RELEASE_NOTES>
*/

function on_draw_gui_decoder() {
  Quarvel.gui_add_ch_selector("scl", "SCL", "SCL", 0);
  Quarvel.gui_add_ch_selector("sda", "SDA", "SDA", 1);
}

function on_eval_gui_decoder() {
  if (Quarvel.gui_get_value("scl") === Quarvel.gui_get_value("sda")) return "SCL and SDA must be different channels.";
  return "";
}

const LOGGED_ERRORS = 20;
const PACKET_BYTES = 16;
const EVENTS = 16384;  // read a call

// Reading state: the transaction being read.
var scl, sda;
var phase;  // 0 idle, 1 address, 2 second address byte (10-bit), 3 data
var reading, address, ten_bit, tr_start, tr_count, tr_text, tr_errors, nak_errors;
// The first data bytes of the transaction, for its packet.
const tr_bytes = new Array(16).fill(0);

// Most items are written from one table by dec_frames_add, a batch at a
// time, keyed by what they are: data bytes written (by their nine bits, the
// byte then 0 for ACK; a NAK is an error), data bytes read (a NAK ends a
// read), 7-bit addresses acknowledged, and the conditions. The others
// (NAKs that are errors, 10-bit addresses) the script writes in between.
const WRITTEN = 0, READ = 512, ADDRESS = 1024, STOP = 1536, START = 1537, REPEATED_START = 1538;
var frame_table, hex_table, frame_channels;
// The items of a batch the table has none for: their events and contents.
var special_at = [], special_texts = [], special_emphasis = [], special_byte = [], specials;

const HEX2 = [], ADDRESS_TEXT = [];  // "0x5A"; by address byte "W 0x2D"
for (let v = 0; v < 256; v++) HEX2.push("0x" + (v < 16 ? "0" : "") + v.toString(16).toUpperCase());
for (let v = 0; v < 256; v++) ADDRESS_TEXT.push((v & 1 ? "R " : "W ") + HEX2[v >> 1]);
function hex2(v) { return HEX2[v]; }
function hex3(v) { let s = v.toString(16).toUpperCase(); while (s.length < 3) s = "0" + s; return "0x" + s; }

function frame_entries() {
  const list = [];
  for (let w = 0; w < 512; w++) {
    const v = w >> 1;
    list.push(w & 1 ? null : { contents: [hex2(v) + " ACK", hex2(v)], byte: v });
  }
  for (let w = 0; w < 512; w++) {
    const v = w >> 1;
    list.push({ contents: [hex2(v) + (w & 1 ? " NAK" : " ACK"), hex2(v)], byte: v });
  }
  for (let w = 0; w < 512; w++) {
    const v = w >> 1, rd = (v & 1) === 1, a = hex2(v >> 1);
    list.push(w & 1 || (v & 0xF8) === 0xF0 ? null
              : { contents: [(rd ? "Read " : "Write ") + a + " ACK", (rd ? "R " : "W ") + a + " ACK", rd ? "R" : "W"] });
  }
  list.push({ contents: ["STOP", "P"] }, { contents: ["START", "S"] }, { contents: ["Repeated START", "Sr"] });
  return list;
}

// An item of event `at` the table has none for, written after the table's before it.
function special(at, texts, emphasis, byte) {
  special_at[specials] = at;
  special_texts[specials] = texts;
  special_emphasis[specials] = emphasis;
  special_byte[specials] = byte;
  ++specials;
}

function write_special(k, starts, ends) {
  const Q = Quarvel, i = special_at[k], texts = special_texts[k];
  Q.dec_item_new(sda, starts[i], ends[i] > starts[i] ? ends[i] : starts[i]);
  for (let t = 0; t < texts.length; t++) Q.dec_item_add_content(texts[t]);
  if (special_emphasis[k] === 3) Q.dec_item_emphasize_error();
  Q.dec_item_end();
  if (special_byte[k] >= 0) Q.hex_view_add_byte(sda, 1, 0, special_byte[k]);
}

// The items of a batch's `n` events, in order.
function write_items(n, starts, ends, keys) {
  const add = Quarvel.dec_frames_add;
  if (specials === 0) {
    add(frame_channels, starts, ends, keys, frame_table);
    return;
  }
  let from = 0;
  for (let k = 0; k < specials; k++) {
    const to = special_at[k];
    if (to > from) add(frame_channels, starts.slice(from, to), ends.slice(from, to), keys.slice(from, to), frame_table);
    write_special(k, starts, ends);
    from = to + 1;
  }
  if (from < n) add(frame_channels, starts.slice(from, n), ends.slice(from, n), keys.slice(from, n), frame_table);
}

// A START (a repeated one goes on with the transaction).
function begin_transaction(at) {
  tr_start = at;
  tr_count = 0;
  tr_text = "";
  tr_errors = 0;
  ten_bit = -1;
}

var packet_colors;  // Data, then Error: title and content

function end_transaction(at) {
  const c = tr_errors ? 2 : 0;
  let text = tr_text;
  if (tr_count > 0) {
    const data = Quarvel.texts_join(hex_table, tr_bytes, 0, 1, tr_count, " ");
    text += tr_count > PACKET_BYTES ? ": " + data + " …" : ": " + data;
  }
  Quarvel.packet_view_add_packet(true, sda, tr_start, at, "I2C", text, packet_colors[c], packet_colors[c + 1]);
  phase = 0;
}

function note_nak(at) {
  ++nak_errors;
  ++tr_errors;
  if (nak_errors <= LOGGED_ERRORS || nak_errors % 1000 === 0)
    Quarvel.console_warning_msg("NAK at sample " + at + " (" + nak_errors + " so far)");
}

// An address byte `value` read up to `at` (event i); `ack` is true for ACK.
// Returns the key of its item (-1: written by the script).
function address_byte(i, at, value, ack) {
  const a = ack ? "ACK" : "NAK";
  let key = -1;
  if (phase === 1) {
    const rw = value & 1;
    if ((value & 0xF8) === 0xF0) {
      const high = (value >> 1) & 3;
      if (rw === 1 && ten_bit >= 0 && (ten_bit >> 8) === high) {
        // A repeated START with the 10-bit header and read: the address given before.
        reading = true;
        address = ten_bit;
        tr_text += (tr_text ? ", " : "") + "R " + hex3(address);
        special(i, ["Read " + hex3(address) + " (10-bit) " + a, "R " + hex3(address) + " " + a, "R"], ack ? 0 : 3, -1);
        phase = 3;
      } else {
        reading = rw === 1;
        ten_bit = high << 8;
        special(i, ["10-bit address " + (reading ? "read" : "write") + " header " + hex2(value) + " " + a,
                    hex2(value) + " " + a], ack ? 0 : 3, -1);
        // A read header names the address of an earlier write; without one
        // the bytes that follow are data.
        phase = reading ? 3 : 2;
      }
    } else {
      reading = rw === 1;
      address = value >> 1;
      tr_text += tr_text ? ", " + ADDRESS_TEXT[value] : ADDRESS_TEXT[value];
      if (ack) key = ADDRESS + (value << 1);
      else special(i, [(reading ? "Read " : "Write ") + hex2(address) + " " + a,
                       (reading ? "R " : "W ") + hex2(address) + " " + a, reading ? "R" : "W"], 3, -1);
      phase = 3;
    }
    if (!ack) note_nak(at);
    return key;
  }
  ten_bit |= value;
  address = ten_bit;
  tr_text += (tr_text ? ", " : "") + (reading ? "R " : "W ") + hex3(address);
  special(i, [(reading ? "Read " : "Write ") + hex3(address) + " (10-bit) " + a,
              (reading ? "R " : "W ") + hex3(address) + " " + a], ack ? 0 : 3, -1);
  if (!ack) note_nak(at);
  phase = 3;
  return -1;
}

function on_decode_signals(resume) {
  const Q = Quarvel;
  let restart = false;
  if (!resume) {
    scl = Q.gui_get_value("scl");
    sda = Q.gui_get_value("sda");
    restart = true;
    phase = 0;
    nak_errors = 0;
    ten_bit = -1;
    tr_count = 0;
    tr_text = "";
    tr_errors = 0;
    tr_start = 0;
    if (frame_table === undefined) {
      frame_table = Q.dec_frames_table(frame_entries());
      hex_table = Q.dec_frames_table(HEX2.map((t) => ({ packet: t })));
    }
    const colors = Q.PacketColors;
    packet_colors = [colors.Data.Title, colors.Data.Content, colors.Error.Title, colors.Error.Content];
    frame_channels = new Array(EVENTS).fill(sda);
  }
  const read_clocked = Q.trs_read_clocked;
  // SCL's rises sample SDA, nine bits a byte (its ACK last); START and STOP
  // are SDA's changes while SCL is high, each event with the samples of its
  // item. Entries that repeat a level change nothing.
  for (;;) {
    const r = read_clocked(scl, sda, 9, EVENTS, restart);
    restart = false;
    const n = r.count, kinds = r.kinds, at = r.samples, starts = r.starts, keys = r.values;
    specials = 0;
    let ph = phase;
    for (let i = 0; i < n; i++) {
      const k = kinds[i];
      if (k === 3) {
        const w = keys[i];
        if (ph !== 3) {
          const v = w >> 1;
          if (ph === 1 && (w & 1) === 0 && (v & 0xF8) !== 0xF0) {
            // A 7-bit address, acknowledged (as address_byte reads it).
            reading = (v & 1) === 1;
            address = v >> 1;
            tr_text = tr_text ? tr_text + ", " + ADDRESS_TEXT[v] : ADDRESS_TEXT[v];
            keys[i] = ADDRESS + w;
            ph = 3;
            continue;
          }
          phase = ph;
          keys[i] = address_byte(i, at[i], v, (w & 1) === 0);
          ph = phase;
          continue;
        }
        // A run of data bytes (the globals it needs in locals: they cost more to reach).
        let j = i, count = tr_count;
        const rd = reading, first_bytes = tr_bytes, most = PACKET_BYTES, read_keys = READ;
        for (; j < n && kinds[j] === 3; j++) {
          const w = keys[j];
          if (count < most) first_bytes[count] = w >> 1;
          ++count;
          if (rd) {
            keys[j] = read_keys + w;
          } else if (w & 1) {
            // Written bytes must be acknowledged.
            const v = w >> 1;
            keys[j] = -1;
            special(j, [HEX2[v] + " NAK", HEX2[v]], 3, v);
            note_nak(at[j]);
          }
        }
        tr_count = count;
        i = j - 1;
      } else if (k === 2) {
        keys[i] = STOP;
        end_transaction(at[i]);
        ph = 0;
      } else if (k === 1) {
        keys[i] = REPEATED_START;
        ph = 1;
      } else {
        keys[i] = START;
        begin_transaction(starts[i]);
        ph = 1;
      }
    }
    phase = ph;
    if (n > 0) write_items(n, starts, at, keys);
    if (!r.more) break;
  }
}

// --- Demo signals ------------------------------------------------------------
// What the demo device shows for this decoder: a controller at 100 kHz
// reading and writing the registers of a temperature sensor (0x48) and an
// EEPROM (0x50) on the form's SCL and SDA, with repeated STARTs, ACKs and the
// NAK that ends each read, the bus idle between transactions.

// At most this many rounds of transactions in a capture: long captures
// space them out.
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

// Round `r`'s transactions: each a list of parts, an address part {addr, read}
// (the first one after a START, a later one after a repeated START) or the
// data bytes that follow it, written by the controller or read from the target.
function demo_transactions(r) {
  const temp = 0x16 + (r % 8);
  return [
    [{ addr: 0x48, read: false, bytes: [0x01, 0x60] }],                                       // configuration
    [{ addr: 0x48, read: false, bytes: [0x00] }, { addr: 0x48, read: true, bytes: [temp, 0x80] }],  // temperature
    [{ addr: 0x50, read: false, bytes: [0x10, r & 0xFF, 0x5A] }],                             // EEPROM write
    [{ addr: 0x50, read: false, bytes: [0x00] }, { addr: 0x50, read: true, bytes: [0x51, 0x56, 0x4C, r & 0xFF] }],
  ];
}

function on_build_demo_signals() {
  const Q = Quarvel;
  const end = Q.builder_get_maximum_samples_count();
  const scl_ch = Q.gui_get_value("scl"), sda_ch = Q.gui_get_value("sda");
  const c = new DemoLine(scl_ch, 1), d = new DemoLine(sda_ch, 1);
  // Half a clock period, and the time SDA changes after SCL falls.
  const h = Math.max(4, Q.builder_get_sample_rate() / 200e3), q = h / 2;
  let t = 10 * h;
  // One bit from `t` (SCL low): SDA set, then a clock pulse.
  function bit(v) {
    d.set(t + q, v);
    c.set(t + h, 1);
    c.set(t + 2 * h, 0);
    t += 2 * h;
  }
  function byte(v, ack) {
    for (let i = 7; i >= 0; i--) bit((v >> i) & 1);
    bit(ack ? 0 : 1);
  }
  function transaction(parts) {
    // START: SDA falls while SCL is high.
    d.set(t, 0);
    c.set(t + h, 0);
    t += h;
    for (let p = 0; p < parts.length; p++) {
      const part = parts[p];
      if (p > 0) {
        // Repeated START: both lines up, then SDA falls again.
        d.set(t + q, 1);
        c.set(t + h, 1);
        d.set(t + 2 * h, 0);
        c.set(t + 3 * h, 0);
        t += 3 * h;
      }
      byte((part.addr << 1) | (part.read ? 1 : 0), true);
      for (let i = 0; i < part.bytes.length; i++) byte(part.bytes[i], !part.read || i + 1 < part.bytes.length);
    }
    // STOP: SDA rises while SCL is high.
    d.set(t + q, 0);
    c.set(t + h, 1);
    d.set(t + 2 * h, 1);
    t += 2 * h;
  }
  // Samples a transaction takes, at most: nine clocks a byte and its conditions.
  function length_of(parts) {
    let bytes = 0;
    for (const part of parts) bytes += 1 + part.bytes.length;
    return (bytes * 18 + parts.length * 3 + 3) * h;
  }
  const spacing = end / DEMO_ROUNDS;
  for (let r = 0; ; r++) {
    const begin = t, list = demo_transactions(r);
    let need = 0;
    for (const parts of list) need += length_of(parts) + 20 * h;
    if (t + need > end) break;
    for (const parts of list) {
      transaction(parts);
      t += 20 * h;  // the bus idle between transactions
    }
    t = Math.max(t + 100 * h, begin + spacing);
  }
  c.finish(end);
  d.finish(end);
}
