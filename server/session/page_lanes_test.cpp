#include "session/page_lanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quarvel::session {
namespace {

// Jobs wait in a list until the test runs them: what runs when is exact.
struct Pool {
  struct Job {
    std::string name;
    std::function<void()> body;
    std::function<void()> on_panic;
  };
  std::vector<Job> jobs;
  bool refuse = false;
  PageLanes::Spawn spawn() {
    return [this](const std::string& name, std::function<void()> body, std::function<void()> on_panic) {
      // Refusing leaves no trace in the list, as the job must never run.
      if (refuse) return false;
      jobs.push_back({name, std::move(body), std::move(on_panic)});
      return true;
    };
  }
  void run_next() {
    // The job is moved out and erased before it runs, because its end may spawn the next one and
    // so add to the same list.
    Job j = std::move(jobs.front());
    jobs.erase(jobs.begin());
    j.body();
  }
};

struct Rig {
  // The spawn function, the hook and the pages keep pointers into the Rig, so it must stay where
  // it was built. `pool` is declared before `lanes` and therefore exists first.
  Rig() : lanes(std::make_shared<PageLanes>(pool.spawn())) {
    lanes->on_ready([this] { ++wakes; });
  }
  // A page whose work is counted.
  PageQuery page(const std::string& id) {
    // The id is noted when the query runs, not when it is submitted, so `worked` shows which pages
    // cost work.
    return {"packet page", [this, id] {
              worked.push_back(id);
              return "page " + id;
            },
            "empty " + id};
  }
  std::vector<std::string> ready() {
    std::vector<std::string> out;
    while (auto t = lanes->take()) out.push_back(*t);
    return out;
  }
  Pool pool;
  std::shared_ptr<PageLanes> lanes;
  std::vector<std::string> worked;
  int wakes = 0;
};

TEST(PageLanes, ABurstOfPagesRunsTheFirstAndTheLatestOnly) {
  Rig r;
  EXPECT_EQ(r.lanes->submit(PageKind::packets, r.page("1")), std::nullopt);  // runs
  EXPECT_EQ(r.lanes->submit(PageKind::packets, r.page("2")), std::nullopt);  // waits
  // Each newer request answers the one waiting with its empty page.
  EXPECT_EQ(r.lanes->submit(PageKind::packets, r.page("3")), "empty 2");
  EXPECT_EQ(r.lanes->submit(PageKind::packets, r.page("4")), "empty 3");
  EXPECT_EQ(r.lanes->superseded(), 2u);
  // Four requests have produced a single job, since the others never left the lane.
  ASSERT_EQ(r.pool.jobs.size(), 1u);
  r.pool.run_next();
  EXPECT_EQ(r.ready(), (std::vector<std::string>{"page 1"}));
  ASSERT_EQ(r.pool.jobs.size(), 1u);  // the latest starts when the first ends
  r.pool.run_next();
  EXPECT_EQ(r.ready(), (std::vector<std::string>{"page 4"}));
  EXPECT_EQ(r.worked, (std::vector<std::string>{"1", "4"}));
  // Only answers that come through take() call the hook. "empty 2" and "empty 3" were returned by
  // submit() and are not counted.
  EXPECT_EQ(r.wakes, 2);
  EXPECT_TRUE(r.pool.jobs.empty());
  r.lanes->wait_idle();
}

TEST(PageLanes, KindsDoNotSupersedeEachOther) {
  Rig r;
  for (PageKind k : {PageKind::packets, PageKind::items, PageKind::hex})
    EXPECT_EQ(r.lanes->submit(k, r.page(std::to_string(static_cast<int>(k)))), std::nullopt);
  // Each kind has its own lane, so all three start at once.
  EXPECT_EQ(r.pool.jobs.size(), 3u);
  while (!r.pool.jobs.empty()) r.pool.run_next();
  EXPECT_EQ(r.ready(), (std::vector<std::string>{"page 0", "page 1", "page 2"}));
  EXPECT_EQ(r.lanes->superseded(), 0u);
}

TEST(PageLanes, EveryRequestIsAnsweredWhenJobsAreRefusedOrPanic) {
  Rig r;
  r.pool.refuse = true;  // the server is stopping
  EXPECT_EQ(r.lanes->submit(PageKind::items, r.page("1")), std::nullopt);
  // The answer is ready as soon as submit() returns, because a refused job is finished on the
  // calling thread.
  EXPECT_EQ(r.ready(), (std::vector<std::string>{"empty 1"}));
  r.pool.refuse = false;
  EXPECT_EQ(r.lanes->submit(PageKind::items, r.page("2")), std::nullopt);
  EXPECT_EQ(r.lanes->submit(PageKind::items, r.page("3")), std::nullopt);
  // Taken out by hand so that on_panic can be called in place of the body. The list is emptied so
  // that the job found afterwards must be the one for "3".
  Pool::Job j = std::move(r.pool.jobs.front());
  r.pool.jobs.clear();
  j.on_panic();  // the job broke an invariant: its empty page, and the next runs
  EXPECT_EQ(r.ready(), (std::vector<std::string>{"empty 2"}));
  ASSERT_EQ(r.pool.jobs.size(), 1u);
  r.pool.run_next();
  EXPECT_EQ(r.ready(), (std::vector<std::string>{"page 3"}));
  // The body of "2" was never called, so it did no work although it was answered.
  EXPECT_TRUE(r.worked == std::vector<std::string>{"3"});
}

TEST(PageLanes, AnEndedConnectionDropsWaitingPagesAndLateAnswers) {
  Rig r;
  EXPECT_EQ(r.lanes->submit(PageKind::hex, r.page("1")), std::nullopt);
  EXPECT_EQ(r.lanes->submit(PageKind::hex, r.page("2")), std::nullopt);
  r.lanes->close();
  // Its answer is dropped, and "2", which was waiting, has been discarded by close() and does not
  // start.
  r.pool.run_next();  // the running one ends after the connection
  EXPECT_TRUE(r.ready().empty());
  EXPECT_TRUE(r.pool.jobs.empty());
  EXPECT_EQ(r.worked, (std::vector<std::string>{"1"}));
  // After close() a submit gets neither an answer nor a job.
  EXPECT_EQ(r.lanes->submit(PageKind::hex, r.page("3")), std::nullopt);
  EXPECT_TRUE(r.pool.jobs.empty());
  r.lanes->wait_idle();
}

// Jobs on threads of their own while requests keep coming: every request of
// every kind is answered exactly once, by its job or as superseded.
TEST(PageLanes, EveryRequestIsAnsweredOnceWhileJobsRunOnOtherThreads) {
  // Threads are added by the test thread and also by job threads, since the end of a job starts
  // the waiting query.
  std::mutex threads_mutex;
  std::vector<std::thread> threads;
  auto lanes = std::make_shared<PageLanes>(
      [&](const std::string&, std::function<void()> body, std::function<void()>) {
        std::lock_guard lock(threads_mutex);
        threads.emplace_back(std::move(body));
        return true;
      });
  std::atomic<int> wakes{0};
  lanes->on_ready([&] { ++wakes; });
  std::multiset<std::string> answers;
  constexpr int kPerKind = 200;
  for (int i = 0; i < kPerKind; ++i)
    for (PageKind k : {PageKind::packets, PageKind::items, PageKind::hex}) {
      const std::string id = std::to_string(static_cast<int>(k)) + "/" + std::to_string(i);
      // The same id is the text of the page and of its empty form, so a request counts as answered
      // whether it ran or was superseded.
      if (auto superseded = lanes->submit(k, {"page", [id] { return id; }, id})) answers.insert(*superseded);
      while (auto t = lanes->take()) answers.insert(*t);
    }
  lanes->wait_idle();
  while (auto t = lanes->take()) answers.insert(*t);
  {
    // All lanes are idle, so no job adds another thread and joining under the lock cannot block
    // one.
    std::lock_guard lock(threads_mutex);
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(answers.size(), size_t{3 * kPerKind});
  for (int i = 0; i < kPerKind; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(answers.count(std::to_string(k) + "/" + std::to_string(i)), 1u);
  // Each of the 600 requests either was superseded or went through finished(), which calls the
  // hook once. The count is final only after the joins, because a lane turns idle before its hook
  // is called.
  EXPECT_EQ(static_cast<uint64_t>(wakes.load()), 3 * kPerKind - lanes->superseded());
}

}  // namespace
}  // namespace quarvel::session
