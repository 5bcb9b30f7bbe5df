// Hostile: items and hex bytes without end, each with a long text.
function on_draw_gui_decoder() {}
function on_decode_signals() {
  const Q = Quarvel, text = "x".repeat(4096);
  for (let i = 0; ; i++) {
    Q.dec_item_new(0, i, i + 1);
    Q.dec_item_add_content(text);
    Q.dec_item_end();
    Q.hex_view_add_byte(0, 1, 0, i & 255);
  }
}
