/*
 * Runs one capture on its own thread. start_capture makes a store and a writer per channel and
 * moves them with the device into a Session; session_thread turns the settings into a
 * configuration, starts the pattern generator if there is a job, then calls run_acquisition,
 * repeatedly when re-arming. An acquisition stops the device, loads and starts it, waits for the
 * trigger and hands over to read_loop. One atomic stop flag ends the waits and is raised at the
 * end so the generator thread can be joined; results and errors reach the caller through the
 * shared CaptureStatus.
 */
#include "hw/osprey/capture.h"

#include <thread>

#include "core/log.h"
#include "hw/driver/env_switches.h"
#include "hw/osprey/config_build.h"
#include "hw/osprey/generator.h"
#include "hw/osprey/models.h"
#include "hw/osprey/protocol.h"
#include "hw/osprey/read_loop.h"
#include "hw/osprey/trigger_trace.h"

namespace quarvel::hw::osprey {
namespace {

using namespace std::chrono_literals;
using Clk = std::chrono::steady_clock;
using Outcome = Result<void, OspreyError>;

bool has_trigger(const TriggerSetup& t) { return !t.a.is_none() || !t.b.is_none(); }

struct Session {
  std::unique_ptr<OspreyDevice> device;
  Settings settings;
  std::vector<TrsStoreRef> stores;
  std::vector<TrsWriter> writers;
  std::shared_ptr<CaptureStatus> status;
  std::shared_ptr<OciSync> oci_sync;
  // Polled by the waits here and by the generator's watcher; a stop request, a failed generator
  // start and the session's end raise it.
  std::shared_ptr<std::atomic<bool>> stop;
  DataGenHandle data_gen;
  std::shared_ptr<SharedConfig> config = std::make_shared<SharedConfig>();
  std::optional<PatternJob> job;
  // Counts triggers. The test that bumps data_gen uses the value before the increment, so the
  // first trigger gives 0 and only re-armed ones bump it.
  uint64_t triggers = 0;
};

void clear_countdown(CaptureStatus& s) {
  s.ms_total.store(0);
  s.ms_left.store(0);
}

Outcome link(Result<void, OspreyLinkError> r) {
  if (!r) return err(OspreyError::of(r.error()));
  return {};
}

// Sleeps in slices of at most 10 ms, so a raised stop cuts a 100 ms pause short within about one
// slice.
void sleep_unless_stopped(const std::atomic<bool>& stop, std::chrono::milliseconds d) {
  const auto until = Clk::now() + d;
  while (!stop.load() && Clk::now() < until) std::this_thread::sleep_for(std::min<Clk::duration>(10ms, until - Clk::now()));
}

Outcome run_acquisition(Session& s) {
  OspreyDevice& d = *s.device;
  OspreyLink& l = *d.link();
  CaptureStatus& status = *s.status;
  const std::atomic<bool>& stop = *s.stop;
  status.set_state(CaptureState::configuring);
  OspreyAcquisitionConfig config;
  {
    // Copies the configuration and lets the mutex go, so the USB transfers below don't hold up the
    // generator, which shares it.
    std::lock_guard lock(s.config->mutex);
    config = s.config->config;
  }
  const bool triggered_capture = has_trigger(s.settings.trigger);
  const auto pre = static_cast<int64_t>(pre_trigger_samples(s.settings.samples, triggered_capture, s.settings.pre_trigger));
  const auto post = static_cast<int64_t>(post_trigger_samples(s.settings.samples, triggered_capture, s.settings.pre_trigger));

  if (auto r = l.run_control(false); !r) return err(OspreyError::of(r.error()));
  const bool debug = trig_debug();
  for (size_t g = 0; g < config.groups.size(); ++g)
    for (uint8_t e = 0; e < 2; ++e)
      if (auto r = link(l.write_step_words(static_cast<uint8_t>(g), e, config.groups[g].engine_steps[e], debug)); !r)
        return r;
  trace_trigger_setup(config, debug);
  const std::vector<uint8_t> blob = encode_config(config);
  if (auto r = link(l.send_config(blob)); !r) return r;
  sleep_unless_stopped(stop, 100ms);
  // A stop counts as success: the empty result leads session_thread to done and not to a failure.
  if (stop.load()) return {};

  bool started = false;
  for (int k = 1; k <= kRunAttempts && !started; ++k) {
    // Recovery grows with the attempts: the second adds a stop and 50 ms, the third and later ones
    // also send the configuration again and wait 100 ms.
    if (k >= 2) {
      (void)l.run_control(false);
      std::this_thread::sleep_for(50ms);
    }
    if (k >= 3) {
      if (auto r = link(l.send_config(blob)); !r) return r;
      std::this_thread::sleep_for(100ms);
    }
    auto acked = l.run_control(true);
    if (!acked) return err(OspreyError::of(acked.error()));
    if (!*acked) {
      log_info("osprey: RUN ack lost (attempt {}/{}), stop/start", k, kRunAttempts);
      continue;
    }
    if (k >= 2) log_info("osprey: acquisition started on attempt {}", k);
    started = true;
  }
  if (!started) {
    OspreyError e = OspreyError::make(OspreyError::Kind::no_start);
    e.number = kRunAttempts;
    return err(std::move(e));
  }

  // Pre-trigger countdown, then the trigger wait.
  const uint32_t rate = static_cast<uint32_t>(s.settings.sample_rate);
  int64_t countdown = 0;
  if (pre < 1) {
    status.set_state(CaptureState::waiting_trigger);
  } else {
    // Time to fill the pre-trigger part plus 100 ms: 900,000 samples at 100 MHz give 9 + 100 = 109
    // ms. The max keeps a zero rate from dividing by zero.
    countdown = pre * 1000 / std::max<uint32_t>(rate, 1) + 100;
    status.ms_total.store(static_cast<uint64_t>(countdown));
    status.ms_left.store(static_cast<uint64_t>(countdown));
    status.set_state(CaptureState::pretrigger);
  }
  const auto run_at = Clk::now();
  // Frames filed up to now are skipped, so an older status with its trigged flags set can't end
  // the wait.
  uint64_t seen = l.status_count();
  std::string trigged = "-";
  for (;;) {
    if (stop.load()) {
      clear_countdown(status);
      return {};
    }
    if (auto frame = l.wait_status_after(seen, 100ms)) {
      seen = frame->first;
      trace_trigged(frame->second, trigged);
      const auto& cores = frame->second.cores;
      // all_of is true for an empty range, so without the empty test a status that lists no cores
      // would count as a trigger.
      if (!cores.empty() && std::all_of(cores.begin(), cores.end(), [](const CoreStatus& c) { return c.trigged; }))
        break;
    }
    if (countdown > 0) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clk::now() - run_at).count();
      if (countdown - elapsed > 0) {
        status.ms_left.store(static_cast<uint64_t>(countdown - elapsed));
      } else {
        clear_countdown(status);
        status.set_state(CaptureState::waiting_trigger);
        countdown = 0;
      }
    }
  }
  trace_fired(std::chrono::duration_cast<std::chrono::milliseconds>(Clk::now() - run_at));
  clear_countdown(status);
  for (TrsWriter& w : s.writers) w.reset();
  // A re-armed capture replaces the data the clients hold.
  if (s.triggers++ && s.data_gen) s.data_gen->fetch_add(1);
  status.last_sample.store(0);
  status.set_state(CaptureState::sampling);
  ReadLoopContext rc{d, s.settings, s.writers, *s.oci_sync, pre, post, status, triggered_capture, stop, Clk::now()};
  return read_loop(rc);
}

// The pattern generator's start; false when the capture must not be armed.
bool start_generator(Session& s, std::thread& thread) {
  OspreyDevice& d = *s.device;
  auto generator = std::make_unique<OspreyGenerator>(d.model(), d.link(), d.cores(), s.config, s.stop);
  auto signal = generator->start_signal();
  thread = std::thread([job = std::move(*s.job), g = std::move(generator), stop = s.stop]() mutable {
    // Declared before the watcher, which holds a reference to it: the jthread is destroyed first,
    // and its destructor asks it to stop and joins.
    std::stop_source abandon;
    // The generator's abort flag ends the run; the script's token follows it.
    std::jthread watch([stop, &abandon](std::stop_token self) {
      while (!self.stop_requested() && !stop->load()) std::this_thread::sleep_for(20ms);
      abandon.request_stop();
    });
    job.generate(std::move(g), abandon.get_token());
  });
  s.job.reset();
  const auto state = signal->wait(30s, *s.stop);
  if (state == GeneratorStartSignal::started) return true;
  const std::string reason = state == GeneratorStartSignal::ended ? "the pattern generator script produced nothing"
                                                                   : "the pattern generator did not start in time";
  // With the flag already up the capture is being stopped, which isn't reported as a failure.
  if (!s.stop->load()) {
    log_info("osprey: {}, capture aborted", reason);
    s.status->fail(reason + ", so the capture was not armed");
  }
  // Raised before the join, since the watcher passes it on to the script's token and the thread
  // might otherwise go on running.
  s.stop->store(true);
  thread.join();
  (void)d.link()->request(code::generator, {0}, 200ms);
  return false;
}

void session_thread(Session s) {
  auto built = build_config(s.settings, s.device->model());
  if (!built) {
    log_info("osprey capture failed: {}", built.error().text());
    s.status->fail(built.error().text());
    return;
  }
  {
    std::lock_guard lock(s.config->mutex);
    s.config->config = std::move(*built);
  }
  std::thread generator;
  if (s.job && !start_generator(s, generator)) return;
  // Without a trigger there is nothing to wait for again, so normal mode then runs once.
  const bool rearm = s.settings.normal_mode && has_trigger(s.settings.trigger);
  Outcome r;
  for (;;) {
    r = run_acquisition(s);
    (void)s.device->link()->run_control(false);
    for (TrsWriter& w : s.writers) w.publish();
    // The flag needs its own test, because a stopped run returns success.
    if (!r || !rearm || s.stop->load()) break;
  }
  s.stop->store(true);
  if (generator.joinable()) {
    generator.join();
    (void)s.device->link()->request(code::generator, {0}, 200ms);
  }
  if (r) {
    s.status->set_state(CaptureState::done);
    return;
  }
  log_info("osprey capture failed: {}", r.error().text());
  s.status->fail(r.error().text());
}

}  // namespace

CaptureSession start_capture(std::unique_ptr<OspreyDevice> device, const Settings& settings, DataGenHandle data_gen,
                             std::optional<PatternJob> pattern_job, CaptureThreads& threads) {
  const size_t channels = size_t{kCoreChannels} * device->cores().size();
  std::vector<TrsStoreRef> stores;
  for (size_t i = 0; i < channels; ++i) stores.push_back(TrsStore::create());
  auto status = std::make_shared<CaptureStatus>();
  std::stop_source stop;
  CaptureSession session = CaptureSession::create(stores, status, stop);
  Session s;
  s.device = std::move(device);
  s.settings = settings;
  s.stores = stores;
  for (auto& store : stores) s.writers.push_back(store->writer());
  s.status = status;
  s.oci_sync = session.oci_sync;
  s.stop = std::make_shared<std::atomic<bool>>(false);
  s.data_gen = std::move(data_gen);
  s.job = std::move(pattern_job);
  // A Session holds a unique_ptr and can't be copied; behind a shared_ptr the closure that carries
  // it can be.
  auto shared = std::make_shared<Session>(std::move(s));
  // The workspace's stop request raises the flag every thread of the capture watches.
  auto token = stop.get_token();
  // The callback copies the flag's pointer before session_thread moves the Session away, and runs
  // at once if the stop was requested before the thread got here.
  if (!threads.start({}, [shared, token]() mutable {
        std::stop_callback raise(token, [flag = shared->stop] { flag->store(true); });
        session_thread(std::move(*shared));
      }))
    status->fail("failed to spawn thread");
  return session;
}

}  // namespace quarvel::hw::osprey
