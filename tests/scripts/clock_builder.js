// A signal builder: a clock of the configured period on the chosen channel.
function on_draw_gui_signal_builder() {
  Quarvel.gui_add_ch_selector("ch", "Clock", "CLK");
  Quarvel.gui_add_text_input("period", "Period (samples)", "10");
  Quarvel.console_info_msg("max " + Quarvel.builder_get_maximum_samples_count());
}

function on_build_signals() {
  var period = Number(Quarvel.gui_get_value("period"));
  var n = Quarvel.builder_get_maximum_samples_count() / period;
  Quarvel.builder_add_cycles(Quarvel.gui_get_value("ch"), 0.5, period, n);
}
