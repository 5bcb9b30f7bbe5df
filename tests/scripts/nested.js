// Decodes UART frames through pre_decode and shows their text as one item.
function on_decode_signals(resume) {
  const Q = Quarvel;
  const items = Q.pre_decode("uart.js", resume);
  Q.console_info_msg(items.length + " " + (items.length ? items[0].content : "") + " " + Q.is_pre_decoding());
  Q.pre_decode("a..b.js");
  Q.pre_decode("x/uart.js");
  Q.pre_decode("missing.js");
  if (!items.length) return;
  let text = "";
  for (const it of items) text += String.fromCharCode(parseInt(it.content, 16));
  Q.dec_item_new(0, items[0].start_sample_index, items[items.length - 1].end_sample_index);
  Q.dec_item_add_content("text " + text);
  Q.dec_item_end();
}
