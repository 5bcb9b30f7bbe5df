// Hostile: never returns.
function on_draw_gui_decoder() {}
function on_decode_signals() { for (;;) {} }
