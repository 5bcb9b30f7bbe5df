// File functions: copies the text of the "src" file item into the "dst"
// file item in upper case, then tries to append to the path of the "direct"
// text field on its own, which only a granted script may.
function on_draw_gui_decoder() {
  Quarvel.gui_add_file_load("src", "Input", "txt");
  Quarvel.gui_add_file_save("dst", "Output", "txt");
  Quarvel.gui_add_text_input("direct", "Own path", "");
}

function on_decode_signals(resume) {
  if (resume) return;
  const src = Quarvel.file_system_open("src", "r");
  const text = Quarvel.file_system_read_text(src, "utf-8");
  Quarvel.file_system_close(src);
  const dst = Quarvel.file_system_open("dst", "w");
  Quarvel.file_system_write_text(dst, text.toUpperCase(), "utf-8");
  Quarvel.file_system_close(dst);
  for (let i = 0; i < 2; i++) {
    const own = Quarvel.file_system_open(Quarvel.gui_get_value("direct"), "a");
    Quarvel.console_info_msg("own path handle " + own);
    if (own >= 0) {
      Quarvel.file_system_write_binary(own, [0x6f, 0x6b, 0x0a]);
      Quarvel.file_system_close(own);
    }
  }
}
