// A signal builder that copies the text of its "src" file item into its
// "dst" file item in upper case, then builds a clock on channel 0.
function on_draw_gui_signal_builder() {
  Quarvel.gui_add_file_load("src", "Input", "txt");
  Quarvel.gui_add_file_save("dst", "Output", "txt");
}

function on_build_signals() {
  const src = Quarvel.file_system_open("src", "r");
  if (src >= 0) {
    const text = Quarvel.file_system_read_text(src, "utf-8");
    Quarvel.file_system_close(src);
    const dst = Quarvel.file_system_open("dst", "w");
    if (dst >= 0) {
      Quarvel.file_system_write_text(dst, text.toUpperCase(), "utf-8");
      Quarvel.file_system_close(dst);
    }
  }
  Quarvel.builder_add_cycles(0, 0.5, 100, 10);
}
