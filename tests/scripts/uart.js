// UART 8N1 decoder: idle high, start bit low, eight data bits LSB first,
// one stop bit high. One item and one hex byte per frame.
function on_draw_gui_decoder() {
  Quarvel.gui_add_ch_selector("ch", "Channel", "RX", 0);
  Quarvel.gui_add_baud_selector("baud", "Baud rate", 115200);
}

const HEX = [];
for (let i = 0; i < 256; i++) HEX.push("0x" + (i < 16 ? "0" : "") + i.toString(16).toUpperCase());

var ch = 0, spb = 1;

function on_decode_signals(resume) {
  const Q = Quarvel;
  if (!resume) {
    ch = Q.gui_get_value("ch");
    spb = Q.get_capture_sample_rate() / Q.gui_get_value("baud");
    Q.trs_reset(ch);
  }
  // Locals: the loop below reads no global name.
  const trs_get_next = Q.trs_get_next, trs_is_not_last = Q.trs_is_not_last, trs_get_previous = Q.trs_get_previous;
  const trs_get_before = Q.trs_get_before, get_available_samples = Q.get_available_samples;
  const bit_sampler_init = Q.bit_sampler_init, bit_sampler_next = Q.bit_sampler_next;
  const dec_item_new = Q.dec_item_new, dec_item_add_content = Q.dec_item_add_content, dec_item_end = Q.dec_item_end;
  const dec_item_emphasize_error = Q.dec_item_emphasize_error, hex_view_add_byte = Q.hex_view_add_byte;
  const hex = HEX, c = ch, bit = spb, frame = Math.round(10 * bit), skip = Math.round(9.5 * bit);
  let available = 0;
  while (trs_is_not_last(c)) {
    const t = trs_get_next(c);
    if (t.value !== 0 || t.sample_index === 0) continue;
    const start = t.sample_index;
    const end = start + frame;
    if (end > available && end > (available = get_available_samples())) {
      trs_get_previous(c);  // come back to this start bit with more data
      dec_item_end();
      return;
    }
    bit_sampler_init(c, start + 1.5 * bit, bit);
    const v = bit_sampler_next(c) | bit_sampler_next(c) << 1 | bit_sampler_next(c) << 2 | bit_sampler_next(c) << 3 |
              bit_sampler_next(c) << 4 | bit_sampler_next(c) << 5 | bit_sampler_next(c) << 6 | bit_sampler_next(c) << 7;
    const stop = bit_sampler_next(c);
    // a new item ends the one before it: one call less a byte
    dec_item_new(c, start, end);
    dec_item_add_content(hex[v]);
    if (!stop) dec_item_emphasize_error();
    hex_view_add_byte(c, 1, 0, v);
    // Skip to the last edge before the middle of the stop bit and past it:
    // on a line held low that edge is this start bit, so always step over it.
    trs_get_before(c, start + skip);
    trs_get_next(c);
  }
  dec_item_end();
}
