// A decoder form over two pages whose evaluation of the first copies the
// text of its "src" file item into its "dst" file item in upper case; its
// decoding does nothing.
function on_get_n_pages_gui_decoder() { return 2; }

function on_draw_gui_decoder(page) {
  if (page == 0) {
    Quarvel.gui_add_file_load("src", "Input", "txt");
    Quarvel.gui_add_file_save("dst", "Output", "txt");
  } else {
    Quarvel.gui_add_text_input("note", "Note", "");
  }
}

function on_eval_gui_decoder(page) {
  if (page != 0) return "";
  const src = Quarvel.file_system_open("src", "r");
  if (src < 0) return "";
  const text = Quarvel.file_system_read_text(src, "utf-8");
  Quarvel.file_system_close(src);
  const dst = Quarvel.file_system_open("dst", "w");
  if (dst >= 0) {
    Quarvel.file_system_write_text(dst, text.toUpperCase(), "utf-8");
    Quarvel.file_system_close(dst);
  }
  return "";
}

function on_decode_signals(resume) {}
