// A form that never finishes drawing: the GUI run's deadline must end it.
function on_draw_gui_decoder() { for (;;) {} }
