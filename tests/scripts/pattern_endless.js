// A hostile pattern generator: it never returns and never closes a chunk.
function on_draw_gui_pattern_generator() {}

function on_pattern_generate() {
  Quarvel.builder_set_io(0, Quarvel.io_type.push_pull);
  for (;;) {}
}
