/*
<NAME>Many items</NAME>
<VERSION>1.0</VERSION>
<DESCRIPTION>Benchmark decoder: ten million items and hex bytes, one every 8 samples.</DESCRIPTION>
*/
function on_draw_gui_decoder() {
  Quarvel.gui_add_ch_selector("ch", "Channel", "CH", 0);
}

const HEX = [];
for (let i = 0; i < 256; i++) HEX.push("0x" + (i < 16 ? "0" : "") + i.toString(16).toUpperCase());

var done = false;

function on_decode_signals(resume) {
  if (done) return;
  done = true;
  const Q = Quarvel;
  const c = Q.gui_get_value("ch");
  const dec_item_new = Q.dec_item_new, dec_item_add_content = Q.dec_item_add_content, hex_view_add_byte = Q.hex_view_add_byte;
  const hex = HEX;
  for (let i = 0; i < 10000000; i++) {
    dec_item_new(c, i * 8, i * 8 + 6);
    dec_item_add_content(hex[i & 255]);
    hex_view_add_byte(c, 1, 0, (i * 7) & 255);
  }
  Q.dec_item_end();
}
