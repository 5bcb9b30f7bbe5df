// Markers, measures and the overlay editor through the workspace.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "trs/trs_test_util.h"
#include "workspace/annotation_edits.h"
#include "workspace/measure_scan.h"
#include "workspace/overlay_edits.h"
#include "workspace/saved_records.h"
#include "workspace/test_doubles.h"
#include "workspace/test_parts.h"
#include "workspace/workspace.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;

WorkspaceRef make_ws(std::shared_ptr<WorkspaceEnvironment> env = testing_doubles::test_environment()) {
  return Workspace::create(std::move(env), 1, DemoDevice{DemoModel::from_id("curlew-4")}, 1000000, 1000);
}

// Takes what is already queued without waiting and stops at the first receive that yields no
// message. A later drain therefore sees just what was sent in between.
std::vector<std::string> drain(Workspace::Events::Receiver& rx) {
  std::vector<std::string> out;
  for (auto r = rx.try_recv(); r.is_message(); r = rx.try_recv()) out.push_back(*r.message());
  return out;
}

// Polls about once a millisecond and gives up after 20000 tries, at least 20 seconds. A condition
// that holds early returns at once.
template <class P>
bool eventually(P p) {
  for (int i = 0; i < 20000; ++i) {
    if (p()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

size_t count_type(const std::vector<std::string>& texts, std::string_view type) {
  // The closing quote belongs to the tag, so asking for "state" does not count a longer type that
  // begins the same way. The type must be the message's first key.
  const std::string tag = "{\"type\":\"" + std::string(type) + "\"";
  size_t n = 0;
  for (const auto& t : texts) n += t.starts_with(tag);
  return n;
}

TrsStoreRef square_store() {
  // Rising at 100, 200, 300 and falling at 150, 250.
  auto s = TrsStore::create();
  auto w = s->writer();
  w.hold_until(0, false);
  bool level = false;
  // The level starts low and flips at each push, so five pushes leave it high up to sample 1000.
  for (uint64_t at : {100, 150, 200, 250, 300}) w.push(at, level = !level);
  w.hold_until(1000, level);
  w.publish();
  return s;
}

// Installs a capture that is already done, so a test has samples without running a device.
void give_capture(Workspace& ws, std::vector<TrsStoreRef> stores, uint64_t samples) {
  auto status = std::make_shared<CaptureStatus>();
  status->last_sample = samples;
  status->set_state(CaptureState::done);
  ws.set_session(CaptureSession::create(std::move(stores), status, std::stop_source{}));
}

// One workspace goes through all the steps, so the ids and list positions expected later depend on
// the commands before them.
TEST(Annotations, MarkerCommandsIdsAndClamps) {
  auto ws = make_ws();
  auto rx = ws->subscribe();
  EXPECT_EQ(add_marker(*ws, -5), 1u);
  EXPECT_EQ(count_type(drain(rx), "file_state"), 1u);  // the first edit only
  // The next two commands aim at this marker and must leave it at 70.
  ws->annotations().place_trigger_marker(70);
  move_marker(*ws, kTriggerMarkerId, 5);
  remove_marker(*ws, kTriggerMarkerId);
  // The trigger marker takes no number from the counter, so the second user marker gets id 2.
  EXPECT_EQ(add_marker(*ws, 20), 2u);
  auto a = ws->annotations().copy();
  // Markers stay in the order they were added, and the one added at -5 stands at 0.
  EXPECT_EQ(a.markers, (std::vector<Marker>{{0, 1}, {70, kTriggerMarkerId}, {20, 2}}));
  EXPECT_TRUE(ws->file().dirty());

  move_marker(*ws, 2, -3);
  EXPECT_EQ(ws->annotations().copy().markers[2].sample, 0);
  const uint32_t m = add_measure(*ws, {.kind = "k", .marker_a = 1, .marker_b = 2, .kinds = {"edges"}});
  EXPECT_EQ(m, 1u);
  // The lower end is 10 below zero, so both ends move up by 10, to 0 and 50.
  move_measure(*ws, m, -10, 40, std::nullopt);
  a = ws->annotations().copy();
  EXPECT_EQ(a.markers[0].sample, 0);
  EXPECT_EQ(a.markers[2].sample, 50);
  EXPECT_EQ(a.measures[0].time_precision, 4);

  clear_measures(*ws);
  EXPECT_EQ(add_measure(*ws, {.marker_a = 1, .marker_b = 2}), 2u);  // the counter goes on
  clear_annotations(*ws);
  a = ws->annotations().copy();
  EXPECT_EQ(a.markers, (std::vector<Marker>{{70, kTriggerMarkerId}}));
  // Clearing the annotations restarts the marker and measure counters, unlike clearing the
  // measures alone.
  EXPECT_EQ(add_marker(*ws, 1), 1u);
  EXPECT_EQ(add_measure(*ws, {.marker_a = 1, .marker_b = 1}), 1u);

  // Restoring follows the restored ids and keeps the trigger marker.
  ws->annotations().restore({{5, 3}, {9, 7}}, {Measure{.id = 2}, Measure{.id = 5}});
  // The highest restored ids are 7 for markers and 5 for measures, so the next ones are 8 and 6.
  EXPECT_EQ(add_marker(*ws, 1), 8u);
  EXPECT_EQ(add_measure(*ws, {}), 6u);
  // Two restored markers come first, then the kept trigger marker, then the marker just added.
  EXPECT_EQ(ws->annotations().copy().markers[2].id, kTriggerMarkerId);

  // Removing a marker removes the measures on it.
  clear_annotations(*ws);
  add_marker(*ws, 0);
  add_marker(*ws, 10);
  add_measure(*ws, {.marker_a = 1, .marker_b = 2});
  remove_marker(*ws, 2);
  EXPECT_TRUE(ws->annotations().copy().measures.empty());
}

// Saved markers leave out the trigger marker. A restored measure loses kinds that are not known
// and comes back pending, with no results.
TEST(Annotations, RecordsForAWorkspaceFile) {
  EXPECT_TRUE(saved_markers({{70, kTriggerMarkerId}}).empty());
  EXPECT_EQ(copy_markers(saved_markers({{1, 3}, {70, kTriggerMarkerId}, {2, 4}})), (std::vector<Marker>{{1, 3}, {2, 4}}));
  const auto restored = restore_measures({SavedMeasure{.id = 5, .kind = "k", .kinds = {"edges", "old_kind"}}});
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].id, 5u);
  EXPECT_EQ(restored[0].kinds, std::vector<std::string>{"edges"});
  EXPECT_TRUE(restored[0].results.empty());
  EXPECT_EQ(restored[0].computation, 0u);
  EXPECT_TRUE(restored[0].pending);
}

TEST(Annotations, MeasuresComputeWithTheKernel) {
  auto ws = make_ws();
  give_capture(*ws, {square_store()}, 1000);
  // The first marker lies after the second on purpose: the measure must work whichever end comes
  // first.
  add_marker(*ws, 400);
  add_marker(*ws, 0);
  std::vector<std::string> kinds{"time_total", "bogus", "edges", "duty_avg", "freq_avg"};
  const uint32_t id = add_measure(*ws, {.kind = "k", .marker_a = 1, .marker_b = 2, .kinds = kinds});
  auto done = [&] { return !ws->annotations().copy().measures[0].pending; };
  // Results arrive from a computation that the command does not wait for, so the test polls the
  // pending flag.
  ASSERT_TRUE(eventually(done));
  auto results = ws->annotations().copy().measures[0].results;
  // The unknown "bogus" is dropped, and the other four keep the order in which they were asked
  // for.
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].first, "time_total");
  EXPECT_DOUBLE_EQ(*results[0].second, 0.0004);
  // The edges at 100, 150, 200, 250 and 300 all lie between samples 0 and 400.
  EXPECT_EQ(results[1].second, 5.0);
  // The signal is high for 50 samples of each 100-sample period.
  EXPECT_EQ(results[2].second, 0.5);
  // A period of 100 samples at 1 MHz gives 10000 Hz.
  EXPECT_DOUBLE_EQ(*results[3].second, 10000.0);

  // New kinds restart it, in the client's order.
  const std::vector<std::string> next{"rising_edges", "nope", "falling_edges"};
  // The time precision becomes 2, while the absent frequency precision leaves the default of 4.
  set_measure_kinds(*ws, id, next, 2, std::nullopt);
  ASSERT_TRUE(eventually(done));
  auto m = ws->annotations().copy().measures[0];
  ASSERT_EQ(m.results.size(), 2u);
  // Rising edges are at 100, 200 and 300, falling ones at 150 and 250.
  EXPECT_EQ(m.results[0].second, 3.0);
  EXPECT_EQ(m.results[1].second, 2.0);
  EXPECT_EQ(m.time_precision, 2);
  EXPECT_EQ(m.freq_precision, 4);

  // A measure on a channel without a store: only the window's length.
  add_measure(*ws, {.channel = 9, .marker_a = 1, .marker_b = 2, .kinds = {"time_total", "edges"}});
  ASSERT_TRUE(eventually([&] { return !ws->annotations().copy().measures[1].pending; }));
  m = ws->annotations().copy().measures[1];
  // The length comes from the markers alone, 400 samples at 1 MHz, so it needs no store; the edge
  // count is 0.
  EXPECT_DOUBLE_EQ(*m.results[0].second, 0.0004);
  EXPECT_EQ(m.results[1].second, 0.0);

  // A measure whose marker is gone keeps its results and its flag.
  ws->annotations().restore({{0, 1}}, {Measure{.id = 4, .marker_a = 1, .marker_b = 9, .kinds = {"edges"}, .pending = true}});
  ws->compute_measure(4);
  // No event reports that nothing was computed, so the test allows a short time for an unwanted
  // result to show up.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(ws->annotations().copy().measures[0].pending);
  EXPECT_TRUE(ws->annotations().copy().measures[0].results.empty());
}

// The measuring kernel, with the first computation of measure 1 held at
// its start until it is let go: a computation that is still running.
class HeldKernel : public MeasureScanner {
 public:
  // Atomic because the test's thread and the computing thread share them: held reports that the
  // scan was entered, release lets it go on.
  std::atomic<bool> held{false}, release{false};
  std::unique_ptr<MeasureStats> scan(const TrsSnapshot& snap, int64_t a, int64_t b, double rate,
                                     std::span<const std::string> kinds, const Workspace& ws, uint32_t measure_id,
                                     uint64_t number) override {
    // Just the first computation of measure 1 waits. Its successor carries number 2 and passes
    // straight through, as do other measures.
    if (measure_id == 1 && number == 1) {
      held = true;
      while (!release) std::this_thread::sleep_for(1ms);
    }
    // The measure id and number go on to the real kernel, so a computation released late can still
    // be recognised as stale.
    return kernel_scanner().scan(snap, a, b, rate, kinds, ws, measure_id, number);
  }
  std::unique_ptr<MeasureStats> empty_stats(int64_t a, int64_t b, double rate) override {
    return kernel_scanner().empty_stats(a, b, rate);
  }
};

// A running computation gives way at its next check once its marker moves,
// and only the newest computation publishes.
TEST(Annotations, AMovedMarkerCancelsTheStaleComputation) {
  auto big = TrsStore::create();
  {
    auto w = big->writer();
    w.hold_until(0, false);
    bool level = false;
    // Twenty million edges two samples apart put the last one at 40,000,000, the place of marker 2
    // below. A scan of the old window would thus count exactly 20000000 edges, the value searched
    // for at the end.
    for (uint64_t i = 1; i <= 20'000'000; ++i) w.push(i * 2, level = !level);
    w.hold_until(40'000'010, level);
    w.publish();
  }
  auto env = testing_doubles::test_environment();
  auto kernel = std::make_shared<HeldKernel>();
  // The scanner is put in place before the workspace is made, so that the first computation
  // already meets it.
  env->measure_scanner = kernel;
  auto ws = make_ws(env);
  give_capture(*ws, {big, square_store()}, 40'000'010);
  add_marker(*ws, 0);
  add_marker(*ws, 40'000'000);
  add_marker(*ws, 400);
  auto rx = ws->subscribe();
  add_measure(*ws, {.marker_a = 1, .marker_b = 2, .kinds = {"freq_avg", "edges"}});
  // Waiting here makes sure that computation 1 has begun with the old marker position before the
  // marker moves.
  ASSERT_TRUE(eventually([&] { return kernel->held.load(); }));
  // This is measure 2, which the held kernel does not stop. It reads the square signal in channel
  // 1 from 0 to 400 and finds five edges.
  const uint32_t small = add_measure(*ws, {.channel = 1, .marker_a = 1, .marker_b = 3, .kinds = {"edges"}});
  // The move must come before the release; otherwise the first computation could finish as the
  // current one and publish the old window's count.
  move_marker(*ws, 2, 100);  // supersedes the running one
  kernel->release = true;
  ASSERT_TRUE(eventually([&] {
    auto a = ws->annotations().copy();
    return !a.measures[0].pending && !a.measures[1].pending;
  }));
  auto a = ws->annotations().copy();
  EXPECT_EQ(a.measures[1].id, small);
  EXPECT_EQ(a.measures[1].results[0].second, 5.0);
  // Window [0, 100]: 50 edges, 25 periods of 4 samples at 1 MHz.
  EXPECT_DOUBLE_EQ(*a.measures[0].results[0].second, 250000.0);
  EXPECT_EQ(a.measures[0].results[1].second, 50.0);
  // No list ever showed the stale window's count.
  for (const auto& text : drain(rx)) EXPECT_EQ(text.find("\"value\":20000000"), std::string::npos) << text;
}

TEST(Overlay, OpeningNeedsSamplesAndNoCapture) {
  auto ws = make_ws();
  // A new workspace has neither a capture nor generator rows, so opening is refused with a
  // message; success is an empty optional.
  EXPECT_EQ(start_overlay(*ws), std::optional<std::string>("this workspace holds no samples to draw over."));
  give_capture(*ws, {square_store(), TrsStore::create()}, 1000);
  EXPECT_EQ(start_overlay(*ws), std::nullopt);
  EXPECT_EQ(ws->overlay().message(),
            R"({"type":"overlay","active":true,"can_undo":false,"can_redo":false,"channels":[]})");
  // The drawing forces the channel low from 120 and hands it back to the signal beneath at 180,
  // which the message shows as a "clear" edge.
  EXPECT_TRUE(ws->overlay().draw(0, false, 120, 180, OverlayLevel::low));
  EXPECT_EQ(ws->overlay().message(),
            R"({"type":"overlay","active":true,"can_undo":true,"can_redo":false,"channels":[{"channel":0,"edges":)"
            R"([{"sample":120,"level":"low"},{"sample":180,"level":"clear"}],"generator":false}]})");
  ws->overlay().discard();
  // After the discard no overlay is open, so drawing and undoing both answer false.
  EXPECT_FALSE(ws->overlay().draw(0, false, 120, 180, OverlayLevel::low));
  EXPECT_FALSE(ws->overlay().undo());
}

TEST(Overlay, ApplyInstallsTheEditedCapture) {
  auto ws = make_ws();
  const auto old0 = square_store();
  auto old1 = TrsStore::create();
  give_capture(*ws, {old0, old1}, 1000);
  ws->jobs().request_cancel();  // an export's cancel flag is not the overlay's
  ASSERT_EQ(start_overlay(*ws), std::nullopt);
  ASSERT_TRUE(ws->overlay().draw(0, false, 120, 180, OverlayLevel::low));
  ASSERT_TRUE(ws->begin_job("overlay"));
  // Read before applying, so that the test can require exactly one step of the data generation.
  const uint64_t gen = ws->capture().data_gen();
  // Subscribing after the job has begun leaves that step's messages out of the counts below.
  auto rx = ws->subscribe();
  EXPECT_EQ(apply_overlay(*ws, std::stop_token{}), std::nullopt);
  ws->jobs().end();
  EXPECT_EQ(ws->capture().data_gen(), gen + 1);
  EXPECT_FALSE(ws->overlay().copy());
  EXPECT_EQ(ws->config().edited_channels(), std::vector<uint16_t>{0});
  EXPECT_TRUE(ws->jobs().export_cancel_requested());
  const auto s = ws->capture().session();
  ASSERT_TRUE(s);
  // The drawn channel gets a new store, while the untouched one keeps the very store it had.
  EXPECT_NE(s->stores[0], old0);
  EXPECT_EQ(s->stores[1], old1);
  std::vector<uint64_t> samples;
  for (const auto& t : testing_util::all_transitions(s->stores[0]->snapshot())) samples.push_back(t.sample);
  // Drawing low from 120 to 180 cuts the high stretch of 100 to 150 short. The falling edge moves
  // from 150 to 120, and 180 adds no edge because the signal is low there anyway. The entry at 0
  // is the starting level.
  EXPECT_EQ(samples, (std::vector<uint64_t>{0, 100, 120, 200, 250, 300}));
  const auto texts = drain(rx);
  EXPECT_EQ(count_type(texts, "io_progress"), 2u);
  EXPECT_EQ(count_type(texts, "file_state"), 1u);  // the first change marks it dirty
  EXPECT_EQ(count_type(texts, "capture_config"), 1u);
  bool state = false;
  // One matching message is enough, wherever it stands in the list; it must carry the raised data
  // generation.
  for (const auto& t : texts) state |= t == R"({"type":"state","state":"done","last_sample":1000,"data_gen":)" + std::to_string(gen + 1) + "}";
  EXPECT_TRUE(state);
  // Applying used the overlay up, so a second attempt is refused.
  EXPECT_EQ(apply_overlay(*ws, std::stop_token{}), std::optional<std::string>("no overlay is being drawn."));
}

TEST(Overlay, GeneratorRowsOnlyLeaveTheCaptureAlone) {
  auto ws = make_ws();
  // A generation layout alone, with no capture, is enough to open an overlay.
  ws->set_generation_layout(500, 1000);
  const auto before = ws->capture().session();
  ASSERT_EQ(start_overlay(*ws), std::nullopt);
  ASSERT_TRUE(ws->overlay().draw(1, true, 10, 20, OverlayLevel::high));
  const uint64_t gen = ws->capture().data_gen();
  EXPECT_EQ(apply_overlay(*ws, std::stop_token{}), std::nullopt);
  // The drawing touched a generator row, so the capture's data generation stays and no captured
  // channel is marked as edited.
  EXPECT_EQ(ws->capture().data_gen(), gen);
  EXPECT_TRUE(ws->config().edited_channels().empty());
  std::vector<uint64_t> samples;
  for (const auto& t : testing_util::all_transitions((*ws->generation().channel(1))->snapshot())) samples.push_back(t.sample);
  // The row held no edges, so drawing high from 10 to 20 gives the starting level, one rise and
  // one fall.
  EXPECT_EQ(samples, (std::vector<uint64_t>{0, 10, 20}));
}

}  // namespace
}  // namespace quarvel
