// Hostile: a regular expression that backtracks for ages.
function on_draw_gui_decoder() {}
function on_decode_signals() { for (;;) /(x+x+)+y/.test("x".repeat(64)); }
