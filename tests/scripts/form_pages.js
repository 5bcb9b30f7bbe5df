// A decoder form over two pages: a channel and an engineering input on the
// first, a hidden field and a combo on the second; it refuses channel 3.
function on_get_n_pages_gui_decoder() { return 2; }

function on_draw_gui_decoder(page) {
  if (page == 0) {
    Quarvel.gui_add_ch_selector("ch", "Data", "SDA");
    Quarvel.gui_add_engineering_form_input_box("rate", "Bit rate", 1, 10e6, 9600, "Hz");
  } else {
    Quarvel.gui_add_hidden_field("secret", 42);
    Quarvel.gui_add_combo_box("mode", "Mode");
    Quarvel.gui_add_item_to_combo_box("fast", true);
    Quarvel.gui_add_item_to_combo_box("slow");
    Quarvel.console_info_msg("page 1 on " + Quarvel.get_device_name());
  }
}

function on_eval_gui_decoder(page) {
  if (page == 0 && Quarvel.gui_get_value("ch") == 3) return "Channel 3 is taken.";
  return "";
}
