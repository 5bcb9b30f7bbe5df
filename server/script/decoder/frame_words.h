// The words of chip-select frames as sync_decode_frames reads them, with
// the clock and data lines walked at once: each data line's level moves on
// with the clock instead of being looked up per bit.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "script/decoder/decoder_run.h"

namespace quarvel::script::decoder_api {

// Data lines the walk reads at most; a call with more reads word by word.
constexpr size_t kFrameWordsLines = 4;

struct FrameCall {
  uint64_t clock = 0, cs = 0;
  std::span<const uint64_t> data;
  int want = 1;  // the clock level whose entries sample: -1 every entry, 2 none
  bool msb_first = true;
  uint32_t bits = 8;  // 1 to 64
  double active = 0;
  uint32_t most = 4096;
};

// What a call gives besides the words and frames (in SyncReaders).
struct FramesRead {
  int state = 0;
  uint32_t count = 0;
  int64_t cut_bits = -1, cut_start = 0, cut_end = 0, open_start = 0, open_end = -1, end_sample = 0;
};

// The walk's lines, kept between calls for their places and run buffers.
struct FrameLines;
std::shared_ptr<FrameLines> make_frame_lines();

// Reads the frames from the cursor of `call.cs` into `out`'s batch and frame
// lists (cleared by the caller); `call.data` holds 1 to kFrameWordsLines
// channels.
void read_frames(DecoderRunState& s, FrameLines& lines, const FrameCall& call, SyncReaders& out, FramesRead& r);

}  // namespace quarvel::script::decoder_api
