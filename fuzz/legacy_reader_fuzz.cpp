// Any file of the earlier major version a user may open: the whole-file
// reader, the configuration blobs and the trigger programs must end with a
// record or an error, never with a crash, undefined behaviour or an
// allocation that a few bytes asked for.
#include <cstddef>
#include <cstdint>
#include <span>

#include "project/legacy/capture_config.h"
#include "project/legacy/trigger_programs.h"
#include "project/legacy/workspace_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarvel::legacy;
  const std::span<const std::uint8_t> bytes(data, size);
  for (bool load : {false, true}) {
    MemorySource src(bytes);
    LegacyReader reader(src);
    auto w = read_workspace(reader, {.load_samples = load, .max_stores = 16});
    if (!w) continue;
    if (load && w->stores.size() > 16) __builtin_trap();
    const auto config = capture_config(*w);
    const bool ext = config && config->ext_50ohm;
    (void)convert_trigger_settings(w->trigger_settings_a, w->channel_count, ext);
    if (w->trigger_a) (void)convert_trigger_program(*w->trigger_a, w->channel_count, ext);
  }
  // The bytes as a blob of every kind.
  (void)curlew_config(bytes);
  (void)plover_config(bytes);
  (void)heron_config(bytes);
  (void)egret_config(bytes);
  (void)osprey_config(bytes, size ? data[0] : 18);
  if (auto p = read_trigger_program(bytes)) (void)convert_trigger_program(*p, 128, false);
  if (auto p = read_zvk_trigger_program(bytes)) (void)convert_trigger_program(*p, 64, true);
  return 0;
}
