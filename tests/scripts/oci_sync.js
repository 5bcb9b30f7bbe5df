// One item per output-instruction sync step of the capture: at the step's
// sample, its level as the content.
function on_draw_gui_decoder() {}

function on_decode_signals(resume) {
  if (resume) return;
  const n = Quarvel.oci_sync_get_count();
  for (let i = 0; i < n; i++) {
    const step = Quarvel.oci_sync_get_step(i);
    Quarvel.dec_item_new(0, step.sample_index, step.sample_index + 1);
    Quarvel.dec_item_add_content(String(step.value));
  }
  Quarvel.dec_item_end();
}
