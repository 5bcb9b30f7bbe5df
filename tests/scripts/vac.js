// Publishes a virtual analog channel: a ramp of ten samples.
function on_decode_signals(resume) {
  if (resume) return;
  Quarvel.vac_create_channel(1, "V", "#00FF00", "Ramp");
  Quarvel.vac_set_size(1, 7);  // clamped to 5
  for (let i = 0; i < 10; i++) Quarvel.vac_append_sample(1, i * 10, i * 0.5);
}
