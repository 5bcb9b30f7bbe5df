/*
<NAME>UART bursts</NAME>
<VERSION>1.0</VERSION>
<DESCRIPTION>Groups the bytes of the UART decoder into packets, one group per burst.</DESCRIPTION>
*/
// The bytes come from uart.js through pre_decode. A byte that starts more
// than two frame lengths after the previous one ends opens a new group: its
// packet is the root ("Burst"), the following bytes are its children ("Byte").
function on_draw_gui_decoder() {
  Quarvel.gui_add_ch_selector("ch", "Channel", "RX", 0);
  Quarvel.gui_add_baud_selector("baud", "Baud rate", 115200);
}

var last_end = null;

function on_decode_signals(resume) {
  const Q = Quarvel;
  if (!resume) last_end = null;
  const head = Q.PacketColors.Head, data = Q.PacketColors.Data;
  for (const it of Q.pre_decode("uart.js", resume)) {
    const start = it.start_sample_index, end = it.end_sample_index;
    const root = last_end === null || start - last_end > 2 * (end - start);
    const colors = root ? head : data;
    Q.packet_view_add_packet(root, it.channel_index, start, end, root ? "Burst" : "Byte", it.content,
                             colors.Title, colors.Content);
    last_end = end;
  }
}
