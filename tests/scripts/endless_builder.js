// A signal builder that never finishes building: only its stop ends it.
function on_draw_gui_signal_builder() {
  Quarvel.gui_add_ch_selector("ch", "Output", "OUT");
}

function on_build_signals() {
  for (;;) {}
}
