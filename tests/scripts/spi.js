// SPI mode 0 decoder: chip select low frames a transfer, MOSI is sampled on
// rising clock edges, MSB first, eight bits a word, read through sync_decode.
function on_draw_gui_decoder() {
  Quarvel.gui_add_ch_selector("clk", "Clock", "CLK", 0);
  Quarvel.gui_add_ch_selector("mosi", "MOSI", "MOSI", 1);
  Quarvel.gui_add_ch_selector("cs", "Chip select", "CS", 2);
}

const Q = Quarvel;
const trs_get_next = Q.trs_get_next, trs_is_not_last = Q.trs_is_not_last, trs_get_previous = Q.trs_get_previous;
const sync_decode = Q.sync_decode, get_available_samples = Q.get_available_samples;
const dec_item_new = Q.dec_item_new, dec_item_add_content = Q.dec_item_add_content, dec_item_end = Q.dec_item_end;
const hex_view_add_byte = Q.hex_view_add_byte;
const HEX = [];
for (let i = 0; i < 256; i++) HEX.push("0x" + (i < 16 ? "0" : "") + i.toString(16).toUpperCase());

var clk, mosi, cs, data;

function on_decode_signals(resume) {
  if (!resume) {
    clk = Q.gui_get_value("clk");
    mosi = Q.gui_get_value("mosi");
    cs = Q.gui_get_value("cs");
    data = [mosi];
    Q.trs_reset(cs);
  }
  while (trs_is_not_last(cs)) {
    const low = trs_get_next(cs);
    if (low.value !== 0) continue;
    if (!trs_is_not_last(cs)) {  // the transfer has not ended yet
      trs_get_previous(cs);
      return;
    }
    const high = trs_get_next(cs);
    let pos = low.sample_index;
    for (;;) {
      // up to four bytes a call, each its own item; the bits of a word cut by
      // the end of the transfer stand in its top bits
      let bits = 32;
      let r = sync_decode(clk, data, pos, 1, 1, bits, 0, 0, high.sample_index);
      if (r.unsigned_words.length === 0 && r.valid_bits >= 8) {
        // the data ended inside the word: read the whole bytes seen again
        bits = r.valid_bits & ~7;
        r = sync_decode(clk, data, pos, 1, 1, bits, 0, 0, high.sample_index);
      }
      const n = r.valid_bits >> 3;
      if (n === 0 || r.unsigned_words.length === 0) break;
      const w = r.unsigned_words[0], pts = r.sampling_points;
      for (let k = 0; k < n; k++) {
        const byte = (w >>> (bits - 8 - 8 * k)) & 255;
        const b0 = pos + pts[8 * k], b1 = pos + pts[8 * k + 7];
        dec_item_new(0, b0, b1);
        dec_item_add_content(HEX[byte]);
        dec_item_end();
        hex_view_add_byte(0, b0, b1, byte);
      }
      if (r.valid_bits < bits || bits < 32) break;
      pos = r.end_sample;
    }
  }
}
