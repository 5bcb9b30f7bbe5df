// UART 8N1 decoder: idle high, start bit low, eight data bits LSB first,
// one stop bit high. One item and one hex byte per frame.
function on_draw_gui_decoder() {
  Quarvel.gui_add_ch_selector("ch", "Channel", "RX", 0);
  Quarvel.gui_add_baud_selector("baud", "Baud rate", 115200);
}

const Q = Quarvel;
const trs_get_next = Q.trs_get_next, trs_is_not_last = Q.trs_is_not_last, trs_get_previous = Q.trs_get_previous;
const trs_get_before = Q.trs_get_before, get_available_samples = Q.get_available_samples;
const bit_sampler_init = Q.bit_sampler_init, bit_sampler_next = Q.bit_sampler_next;
const dec_item_new = Q.dec_item_new, dec_item_add_content = Q.dec_item_add_content, dec_item_end = Q.dec_item_end;
const dec_item_emphasize_error = Q.dec_item_emphasize_error, hex_view_add_byte = Q.hex_view_add_byte;
const HEX = [];
for (let i = 0; i < 256; i++) HEX.push("0x" + (i < 16 ? "0" : "") + i.toString(16).toUpperCase());

var ch = 0, spb = 1;

function on_decode_signals(resume) {
  if (!resume) {
    ch = Q.gui_get_value("ch");
    spb = Q.get_capture_sample_rate() / Q.gui_get_value("baud");
    Q.trs_reset(ch);
  }
  while (trs_is_not_last(ch)) {
    const t = trs_get_next(ch);
    if (t.value !== 0 || t.sample_index === 0) continue;
    const start = t.sample_index;
    const end = start + Math.round(10 * spb);
    if (end > get_available_samples()) {
      trs_get_previous(ch);  // come back to this start bit with more data
      return;
    }
    bit_sampler_init(ch, start + 1.5 * spb, spb);
    let v = 0;
    for (let i = 0; i < 8; i++) v |= bit_sampler_next(ch) << i;
    const stop = bit_sampler_next(ch);
    dec_item_new(ch, start, end);
    dec_item_add_content(HEX[v]);
    if (!stop) dec_item_emphasize_error();
    dec_item_end();
    hex_view_add_byte(ch, 1, 0, v);
    trs_get_before(ch, start + Math.round(9.5 * spb));
  }
}
