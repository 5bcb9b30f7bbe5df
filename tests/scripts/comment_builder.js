// <NAME>Comment builder</NAME>
// A signal builder form whose on_build_signals is only named in this
// comment: it attaches, and its run fails.
function on_draw_gui_signal_builder() {
  Quarvel.gui_add_text_input("x", "X", "1");
}
