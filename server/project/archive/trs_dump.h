// A transition dump: one store's published chunks written out as they are
// ("TRS1", final level, end sample, chunk count, then per chunk its first
// sample, byte length and encoded bytes; little-endian, no padding), and a
// finished store rebuilt from it without decoding a transition.
#pragma once

#include <cstdint>

#include "core/io_error.h"
#include "core/result.h"
#include "trs/trs_snapshot.h"
#include "trs/trs_store.h"
#include "project/archive/byte_stream.h"

namespace quarvel {

struct TrsDump {
  static constexpr uint32_t kMaxChunkCount = 500'000'000;
  static constexpr size_t kHeaderBytes = 17;

  // The first sink error ends the dump and is returned unchanged.
  static Result<void, IoError> write(const TrsSnapshot& snapshot, ByteSink& sink);
  // Reads the dump's records; what follows them is ignored. Memory grows
  // with the bytes actually read, never with a declared count or length.
  static Result<TrsStoreRef, IoError> read(ByteSource& source);
};

}  // namespace quarvel
