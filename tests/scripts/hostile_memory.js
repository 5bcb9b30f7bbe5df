// Hostile: allocates until the run's memory limit.
function on_draw_gui_decoder() {}
function on_decode_signals() { const keep = []; for (;;) keep.push(new Array(1 << 20).fill(7)); }
