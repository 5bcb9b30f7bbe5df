/*
 * Starts capture bodies on the caller's thread starter or on an owned jthread, and builds the
 * session that shares stores, status and stop source with the body.
 */
#include "hw/driver/capture_thread.h"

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

CaptureSession start_capture_thread(size_t channels, CaptureThreads& threads,
                                    const ::quarvel::demo::ThreadStarter& starter, CaptureBody body) {
  std::vector<TrsStoreRef> stores;
  for (size_t i = 0; i < channels; ++i) stores.push_back(TrsStore::create());
  auto status = std::make_shared<CaptureStatus>();
  std::stop_source stop;
  CaptureSession session = CaptureSession::create(stores, status, stop);
  // The body gets its own copies of the stores and the status pointer, so it does not depend on
  // the returned session staying alive.
  if (!threads.start(starter, [body = std::move(body), stores, status, token = stop.get_token()] {
        body(stores, status, token);
      }))
    status->fail("failed to spawn thread");
  return session;
}

}  // namespace quarvel::hw
