// Writes the workspace file the browser benchmark scrolls over: a capture of
// an Osprey-S demo device whose first 16 channels carry `transitions` changes
// in all, with busy and quiet stretches so that every zoom level shows both
// dense blocks and single edges.
//
//     wave_fixture OUT.quarv [transitions = 100000000] [channels = 16]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "device/capture_session.h"
#include "device/demo_model.h"
#include "workspace/workspace.h"
#include "project/project.h"

using namespace quarvel;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wave_fixture OUT.quarv [transitions] [channels]\n");
    return 2;
  }
  const uint64_t transitions = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100'000'000;
  const DemoModel* m = DemoModel::from_id("ospreys");
  const uint32_t all = m->channel_count();
  const uint32_t busy = std::min<uint32_t>(argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 16, all);
  const uint64_t per = transitions / std::max<uint32_t>(busy, 1);
  // Most changes fall in the busy stretches: 10^8 changes span about 10^9 samples.
  constexpr double kMeanGap = 1000;
  std::vector<TrsStoreRef> stores;
  std::vector<TrsWriter> writers;
  uint64_t end = 1;
  std::vector<bool> levels(all, false);
  for (uint32_t ch = 0; ch < all; ++ch) {
    stores.push_back(TrsStore::create());
    writers.push_back(stores.back()->writer());
    if (ch >= busy) continue;
    auto& w = writers.back();
    std::mt19937_64 rng(ch + 1);
    // The local density swings slowly, with a period and phase of each channel's own.
    const double period = 3e6 * (1 + ch % 5) + 1e5 * ch;
    const double phase = ch * 0.7;
    uint64_t s = 0;
    bool level = false;
    for (uint64_t i = 0; i < per; ++i) {
      level = !level;
      w.push(s, level);
      const double f = 0.5 + 0.5 * std::sin(6.283185307 * static_cast<double>(s) / period + phase);
      const double mean = kMeanGap * (0.05 + 1.9 * f * f * f) / 0.9;
      s += 1 + static_cast<uint64_t>(std::uniform_real_distribution<double>(0, 2 * mean)(rng));
    }
    levels[ch] = level;
    end = std::max(end, s);
  }
  for (uint32_t ch = 0; ch < all; ++ch) {
    writers[ch].hold_until(end, levels[ch]);
    writers[ch].publish();
  }
  auto ws = Workspace::create(nullptr, 1, DemoDevice{m}, m->max_sample_rate, end);
  auto status = std::make_shared<CaptureStatus>();
  status->last_sample = end;
  status->set_state(CaptureState::done);
  ws->set_session(CaptureSession::create(std::move(stores), status, std::stop_source{}));
  auto r = project::save_to(*ws, argv[1], {});
  if (!r) {
    std::fprintf(stderr, "wave_fixture: %s\n", r.error().text.c_str());
    return 1;
  }
  std::printf("%llu transitions on %u channels over %llu samples\n", static_cast<unsigned long long>(per * busy),
              busy, static_cast<unsigned long long>(end));
  return 0;
}
