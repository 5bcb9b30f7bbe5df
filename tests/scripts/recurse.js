// Nests itself until pre_decode refuses; each level reports one deeper.
function on_decode_signals(resume) {
  const Q = Quarvel;
  const got = Q.pre_decode("recurse.js");
  const depth = got.length ? Number(got[0].content) + 1 : 0;
  if (Q.is_pre_decoding()) {
    Q.dec_item_new(0, 0, 1);
    Q.dec_item_add_content(String(depth));
    Q.dec_item_end();
  } else {
    Q.console_info_msg("depth " + depth);
  }
}
