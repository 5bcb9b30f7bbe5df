// Hostile: recursion without a base case.
function on_draw_gui_decoder() {}
function deeper(n) { return deeper(n + 1) + 1; }
function on_decode_signals() { deeper(0); }
