// A pattern generator that copies the text of its "src" file item into its
// "dst" file item in upper case, then holds channel 0 high.
function on_draw_gui_pattern_generator() {
  Quarvel.gui_add_file_load("src", "Input", "txt");
  Quarvel.gui_add_file_save("dst", "Output", "txt");
}

function on_pattern_generate() {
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
  Quarvel.builder_set_io(0, Quarvel.io_type.push_pull);
  Quarvel.builder_add_step([1], 100);
  Quarvel.builder_start_chunk();
}
