/*
 * Screens one 16-byte word: data passes unexamined, control words need their unused bits zero, and
 * idle also a nonzero count.
 */
#include "hw/osprey/stream_decoder.h"

namespace quarvel::hw::osprey {

bool plausible_word(const uint8_t* w) {
  const WordKind kind = word_kind(w);
  if (kind == WordKind::data) return true;
  if (w[15] & 0x3F) return false;
  for (int i = 3; i < 15; ++i)
    if (w[i]) return false;
  if (kind == WordKind::idle) return (w[0] | w[1] | w[2]) != 0;
  return w[1] == 0 && w[2] == 0;
}

}  // namespace quarvel::hw::osprey
