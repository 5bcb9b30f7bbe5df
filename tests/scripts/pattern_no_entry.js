// A pattern generator form whose script never defines the entry point: it
// only names on_pattern_generate, without the word function before it.
function on_draw_gui_pattern_generator() {
  Quarvel.gui_add_text_input("half", "Half period (ticks)", "1000");
}

var todo = "write on_pattern_generate() next";
