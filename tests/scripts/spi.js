// SPI mode 0 decoder: chip select low frames a transfer, MOSI is sampled on
// rising clock edges, MSB first, eight bits a word, read through sync_decode.
function on_draw_gui_decoder() {
  Quarvel.gui_add_ch_selector("clk", "Clock", "CLK", 0);
  Quarvel.gui_add_ch_selector("mosi", "MOSI", "MOSI", 1);
  Quarvel.gui_add_ch_selector("cs", "Chip select", "CS", 2);
}

const HEX = [];
for (let i = 0; i < 256; i++) HEX.push("0x" + (i < 16 ? "0" : "") + i.toString(16).toUpperCase());
// Six bytes a call: a 48-bit word is still exact as a number.
const WORD = 48;

var clk, mosi, cs, data;

function on_decode_signals(resume) {
  const Q = Quarvel;
  if (!resume) {
    clk = Q.gui_get_value("clk");
    mosi = Q.gui_get_value("mosi");
    cs = Q.gui_get_value("cs");
    data = [mosi];
    Q.trs_reset(cs);
  }
  // Locals: the loop below reads no global name.
  const trs_get_next = Q.trs_get_next, trs_is_not_last = Q.trs_is_not_last, trs_get_previous = Q.trs_get_previous;
  const sync_decode = Q.sync_decode;
  const dec_item_new = Q.dec_item_new, dec_item_add_content = Q.dec_item_add_content, dec_item_end = Q.dec_item_end;
  const hex_view_add_byte = Q.hex_view_add_byte;
  const hex = HEX, c = clk, d = data, sel = cs;
  while (trs_is_not_last(sel)) {
    const low = trs_get_next(sel);
    if (low.value !== 0) continue;
    if (!trs_is_not_last(sel)) {  // the transfer has not ended yet
      trs_get_previous(sel);
      dec_item_end();
      return;
    }
    const stop = trs_get_next(sel).sample_index;
    let pos = low.sample_index;
    for (;;) {
      // up to six bytes a call, each its own item; the bits of a word cut by
      // the end of the transfer stand in its top bits
      let bits = WORD;
      let r = sync_decode(c, d, pos, 1, 1, bits, 0, 0, stop);
      if (r.unsigned_words.length === 0 && r.valid_bits >= 8) {
        // the data ended inside the word: read the whole bytes seen again
        bits = r.valid_bits & ~7;
        r = sync_decode(c, d, pos, 1, 1, bits, 0, 0, stop);
      }
      const n = r.valid_bits >> 3;
      if (n === 0 || r.unsigned_words.length === 0) break;
      const w = r.unsigned_words[0], pts = r.sampling_points;
      // the word as two 24-bit halves: each byte lies in one and is taken
      // with integer shifts
      const hi = (w / 16777216) | 0, lo = (w - hi * 16777216) | 0;
      for (let k = 0, s = bits - 8, p = 0; k < n; k++, s -= 8, p += 8) {
        const byte = (s >= 24 ? hi >> (s - 24) : lo >> s) & 255;
        const b0 = pos + pts[p], b1 = pos + pts[p + 7];
        // a new item ends the one before it: one call less a byte
        dec_item_new(0, b0, b1);
        dec_item_add_content(hex[byte]);
        hex_view_add_byte(0, 1, 0, byte);
      }
      if (r.valid_bits < bits || bits < WORD) break;
      pos = r.end_sample;
    }
  }
  dec_item_end();
}
