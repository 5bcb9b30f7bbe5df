#include "hw/capture_thread.h"

#include <system_error>

namespace quarvel::hw {

bool CaptureThreads::start(const ::quarvel::demo::ThreadStarter& starter, std::function<void()> body) {
  if (starter) return starter(std::move(body));
  std::lock_guard g(lock_);
  // Threads that have ended are joined before a new one is kept.
  std::erase_if(threads_, [](const Owned& t) { return t.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    threads_.push_back({done, std::jthread([body = std::move(body), done] {
                          body();
                          done->store(true);
                        })});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace quarvel::hw
