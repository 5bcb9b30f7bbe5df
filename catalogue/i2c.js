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
var phase;        // 0 idle, 1 address, 2 second address byte (10-bit), 3 data
var cond_start;   // sample of a START or repeated START not yet drawn (-1 none)
var cond_text;
var byte_start, value, last_rise;
var reading, address, ten_bit, tr_start, tr_count, tr_data, tr_text, tr_errors, nak_errors;
// The items of data bytes by their nine bits (the byte, then 0 for ACK), as
// dec_frames_add writes them: tables registered once, for bytes read (a NAK
// ends a read) and written (a NAK is an error, written by the script).
var read_table, write_table, byte_channels;

function hex2(v) { return "0x" + (v < 16 ? "0" : "") + v.toString(16).toUpperCase(); }
function hex3(v) { let s = v.toString(16).toUpperCase(); while (s.length < 3) s = "0" + s; return "0x" + s; }

function byte_entries(nak_too) {
  const list = [];
  for (let w = 0; w < 512; w++) {
    const v = w >> 1, nak = (w & 1) === 1;
    list.push(nak && !nak_too ? null : { contents: [hex2(v) + (nak ? " NAK" : " ACK"), hex2(v)], byte: v, packet: hex2(v) });
  }
  return list;
}

function item(s, e, texts, emphasis) {
  const Q = Quarvel;
  Q.dec_item_new(sda, s, e > s ? e : s);
  for (let i = 0; i < texts.length; i++) Q.dec_item_add_content(texts[i]);
  if (emphasis === 3) Q.dec_item_emphasize_error();
  else if (emphasis === 1) Q.dec_item_emphasize_success();
  Q.dec_item_end();
}

function flush_condition(until) {
  if (cond_start < 0) return;
  const sr = cond_text === "Sr";
  item(cond_start, until, [sr ? "Repeated START" : "START", cond_text], 0);
  cond_start = -1;
}

function begin_transaction(at, repeated) {
  flush_condition(at);
  if (!repeated) {
    tr_start = at;
    tr_count = 0;
    tr_data = "";
    tr_text = "";
    tr_errors = 0;
    ten_bit = -1;
  }
  cond_start = at;
  cond_text = repeated ? "Sr" : "S";
  phase = 1;
}

function end_transaction(at) {
  const Q = Quarvel;
  flush_condition(at);
  item(last_rise >= 0 ? last_rise : at, at, ["STOP", "P"], 0);
  const colors = Q.PacketColors;
  const pc = tr_errors ? colors.Error : colors.Data;
  let data = tr_data;
  if (tr_count > PACKET_BYTES) data += " …";
  Q.packet_view_add_packet(true, sda, tr_start, at, "I2C", tr_text + (data ? ": " + data : ""), pc.Title, pc.Content);
  phase = 0;
}

function note_nak(at) {
  ++nak_errors;
  ++tr_errors;
  if (nak_errors <= LOGGED_ERRORS || nak_errors % 1000 === 0)
    Quarvel.console_warning_msg("NAK at sample " + at + " (" + nak_errors + " so far)");
}

// The first `count` data bytes of a run, written: their texts in the transaction's packet.
function data_bytes_taken(table, run, count) {
  if (tr_count < PACKET_BYTES) {
    const text = Quarvel.texts_join(table, run, 0, 1, Math.min(PACKET_BYTES - tr_count, count), " ");
    tr_data += (tr_data ? " " : "") + text;
  }
  tr_count += count;
}

// The ninth bit of a byte was read at `at`; `ack` is true for ACK.
function byte_done(at, ack) {
  const Q = Quarvel;
  const a = ack ? "ACK" : "NAK";
  if (phase === 1) {
    const rw = value & 1;
    if ((value & 0xF8) === 0xF0) {
      const high = (value >> 1) & 3;
      if (rw === 1 && ten_bit >= 0 && (ten_bit >> 8) === high) {
        // A repeated START with the 10-bit header and read: the address given before.
        reading = true;
        address = ten_bit;
        tr_text += (tr_text ? ", " : "") + "R " + hex3(address);
        item(byte_start, at, ["Read " + hex3(address) + " (10-bit) " + a, "R " + hex3(address) + " " + a, "R"], ack ? 0 : 3);
        phase = 3;
      } else {
        reading = rw === 1;
        ten_bit = high << 8;
        item(byte_start, at, ["10-bit address " + (reading ? "read" : "write") + " header " + hex2(value) + " " + a,
                              hex2(value) + " " + a], ack ? 0 : 3);
        // A read header names the address of an earlier write; without one
        // the bytes that follow are data.
        phase = reading ? 3 : 2;
      }
    } else {
      reading = rw === 1;
      address = value >> 1;
      tr_text += (tr_text ? ", " : "") + (reading ? "R " : "W ") + hex2(address);
      item(byte_start, at, [(reading ? "Read " : "Write ") + hex2(address) + " " + a,
                            (reading ? "R " : "W ") + hex2(address) + " " + a, reading ? "R" : "W"], ack ? 0 : 3);
      phase = 3;
    }
    if (!ack) note_nak(at);
    return;
  }
  if (phase === 2) {
    ten_bit |= value;
    address = ten_bit;
    tr_text += (tr_text ? ", " : "") + (reading ? "R " : "W ") + hex3(address);
    item(byte_start, at, [(reading ? "Read " : "Write ") + hex3(address) + " (10-bit) " + a,
                          (reading ? "R " : "W ") + hex3(address) + " " + a], ack ? 0 : 3);
    if (!ack) note_nak(at);
    phase = 3;
    return;
  }
  // A NAK ends a read normally; written bytes must be acknowledged.
  const error = !ack && !reading;
  item(byte_start, at, [hex2(value) + " " + a, hex2(value)], error ? 3 : 0);
  Q.hex_view_add_byte(sda, 1, 0, value);
  if (tr_count < PACKET_BYTES) tr_data += (tr_data ? " " : "") + hex2(value);
  ++tr_count;
  if (error) note_nak(at);
}

function on_decode_signals(resume) {
  const Q = Quarvel;
  let restart = false;
  if (!resume) {
    scl = Q.gui_get_value("scl");
    sda = Q.gui_get_value("sda");
    restart = true;
    phase = 0;
    cond_start = -1;
    last_rise = -1;
    byte_start = -1;
    nak_errors = 0;
    ten_bit = -1;
    tr_count = 0;
    tr_data = "";
    tr_text = "";
    tr_errors = 0;
    tr_start = 0;
    if (read_table === undefined) {
      read_table = Q.dec_frames_table(byte_entries(true));
      write_table = Q.dec_frames_table(byte_entries(false));
    }
    byte_channels = new Array(EVENTS).fill(sda);
  }
  const read_clocked = Q.trs_read_clocked, dec_frames_add = Q.dec_frames_add;
  // SCL's rises sample SDA, nine bits a byte (its ACK last); START and STOP
  // are SDA's changes while SCL is high. Entries that repeat a level change nothing.
  for (;;) {
    const r = read_clocked(scl, sda, 9, EVENTS, restart);
    restart = false;
    const n = r.count, kinds = r.kinds, at = r.samples, starts = r.starts, words = r.values;
    for (let i = 0; i < n; i++) {
      const k = kinds[i];
      if (k === 4) {
        if (phase === 3) {
          // A run of data bytes in one call, up to the first that is not
          // (a condition, or a written byte's NAK).
          let end = i + 1;
          while (end < n && kinds[end] === 4) end++;
          const table = reading ? read_table : write_table, run = words.slice(i, end);
          const taken = dec_frames_add(byte_channels, starts.slice(i, end), at.slice(i, end), run, table);
          if (taken > 0) {
            data_bytes_taken(table, run, taken);
            i += taken - 1;
            continue;
          }
        }
        value = words[i] >> 1;
        byte_start = starts[i];
        byte_done(at[i], (words[i] & 1) === 0);
      } else if (k === 3) {
        flush_condition(at[i]);
      } else if (k === 2) {
        last_rise = starts[i];
        end_transaction(at[i]);
      } else {
        begin_transaction(at[i], k === 1);
      }
    }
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
