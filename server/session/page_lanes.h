// The list pages of one connection (packets, item rows, merged hex bytes).
// A client that scrolls fast asks for pages it no longer wants: per list
// kind one page query runs at a time and at most one waits behind it; a
// newer request of the kind supersedes the waiting one, which does no work
// and is answered at once with its empty page. The connection keeps reading
// requests while a page query runs and sends each answer once it is ready.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quarvel::session {

enum class PageKind : uint8_t { packets, items, hex };
inline constexpr size_t kPageKinds = 3;

struct PageQuery {
  std::string name;                // the job's name in the log: "packet page"
  std::function<std::string()> run;  // the answer's text
  std::string empty;               // the answer's text with an empty page
};

class PageLanes : public std::enable_shared_from_this<PageLanes> {
 public:
  // Runs a job on the blocking pool, `on_panic` instead of its end when it
  // breaks an invariant; false when the job was refused and never runs.
  using Spawn = std::function<bool(const std::string& name, std::function<void()> job, std::function<void()> on_panic)>;
  explicit PageLanes(Spawn spawn) : spawn_(std::move(spawn)) {}

  // Starts the query, or queues it behind the running one of its kind. The
  // text returned is the answer of the waiting query it superseded, which
  // the caller sends.
  std::optional<std::string> submit(PageKind kind, PageQuery query);
  // The next answer ready to be sent, oldest first.
  std::optional<std::string> take();
  // Told, on any thread, each time an answer becomes ready.
  void on_ready(std::function<void()> hook);
  // The connection has ended: waiting queries are dropped, answers of
  // running ones are not kept.
  void close();
  // Waits until no query runs or waits (tests).
  void wait_idle();

  uint64_t superseded() const;

 private:
  struct Lane {
    bool running = false;
    std::optional<PageQuery> waiting;
  };
  void start(PageKind kind, PageQuery query);
  void finished(PageKind kind, std::string text);

  const Spawn spawn_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::array<Lane, kPageKinds> lanes_;
  std::deque<std::string> ready_;
  std::function<void()> hook_;
  bool closed_ = false;
  uint64_t superseded_ = 0;
};

}  // namespace quarvel::session
