/*
<NAME>Two-phase steps</NAME>
<VERSION>1.2</VERSION>
*/
// A pattern generator: channels 0 and 1 in opposite phase, each phase the
// configured number of generator ticks, repeated for ever.
function on_draw_gui_pattern_generator() {
  Quarvel.gui_add_text_input("half", "Half period (ticks)", "1000");
  Quarvel.gui_add_hidden_field("phases", 2);
}

function on_eval_gui_pattern_generator() {
  var half = Number(Quarvel.gui_get_value("half"));
  if (!(half >= 1)) return "The half period must be at least 1 tick.";
  Quarvel.set_script_instance_name("Steps of " + half);
  return "";
}

function on_pattern_generate() {
  var half = Number(Quarvel.gui_get_value("half"));
  Quarvel.builder_set_io(0, Quarvel.io_type.push_pull);
  Quarvel.builder_set_io(1, Quarvel.io_type.push_pull);
  Quarvel.builder_loop_start(0);
  Quarvel.builder_add_step([1, 0], half);
  Quarvel.builder_add_step([0, 1], half);
  Quarvel.builder_loop_end();
  Quarvel.builder_start_chunk();
}
