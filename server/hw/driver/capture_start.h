// One capture start as the workspace hands it to a driver, what the driver
// may ask of the workspace meanwhile, and how the start ends.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "device/capture_session.h"
#include "device/demo.h"
#include "device/demo_model.h"
#include "device/pattern_generator.h"
#include "hw/model_table/model_table.h"
#include "hw/trigger/trigger_setup.h"
#include "model/capture_request.h"
#include "model/capture_subject.h"
#include "model/gui_item.h"
#include "model/script_context.h"

namespace quarvel::hw {

using DataGenHandle = std::shared_ptr<std::atomic<uint64_t>>;

// The demo device's part of a start: its model, the workspace's demo-signal
// scripts as a source (asked with the rate and count the driver chose; empty:
// every channel synthesized) and the pace of its steps.
struct DemoStart {
  const DemoModel* model = nullptr;
  std::function<::quarvel::demo::SignalSource(uint64_t sample_rate, uint64_t samples)> signals;
  ::quarvel::demo::Pacing pacing;
};

struct CaptureStart {
  std::string serial;  // empty for the demo device
  DemoStart demo;
  std::optional<DeviceFamily> family;     // none: a serial of no known family
  std::optional<uint64_t> samples;        // as requested
  std::optional<uint64_t> sample_rate;    // as requested
  CaptureRequest request;
  TriggerSetup trigger;      // after the state-mode trimming; none without a trigger
  bool has_trigger = false;  // the request's A and B are not both none
  bool normal_mode = false;
  bool state_mode = false;
  DataGenHandle data_gen;  // the workspace's own counter
  // What the family's prepare took from the workspace before the device was
  // opened, for its start; the family alone knows the type.
  std::any prepared;
};

struct Refusal {
  std::string reason;
  CaptureSubject subject = CaptureSubject::device;
  bool operator==(const Refusal&) const = default;
};

struct StartedCapture {
  CaptureSession session;
  uint64_t rate = 0;  // the effective rate and count: the new capture geometry
  uint64_t samples = 0;
};

using StartOutcome = Result<StartedCapture, Refusal>;

// The attached pattern generator, handed to a device that starts its pattern
// output on the trigger (Osprey).
struct PatternJob {
  std::string file_name;
  std::string name;
  std::vector<GuiItem> values;
  ScriptContext context;
  std::shared_ptr<void> workspace;
  // The generation itself: the driver calls it on its generator thread with
  // the device's generator and the token that abandons the run; it returns
  // when the script has ended.
  std::function<void(std::unique_ptr<PatternGenerator>, std::stop_token)> generate;
};

// Called by an open each time it recovers the USB connection; it may outlive
// the start it was made for.
using RecoveryReporter = std::function<void(uint32_t attempt, uint32_t attempts)>;

// A capture thread's body.
using CaptureThreadBody = std::function<void()>;

// What a driver asks of the workspace it captures for, during the start only.
class CaptureHost {
 public:
  virtual ~CaptureHost() = default;
  virtual void log(std::string_view line) = 0;  // the workspace log
  // Tells the clients and the log, under the driver's lower-case log word.
  virtual RecoveryReporter recovery_reporter(std::string_view family) = 0;
  virtual std::vector<TrsStoreRef> current_stores() = 0;    // of the current session, if any
  virtual std::vector<TrsStoreRef> generator_stores() = 0;  // the generation rows as they are now
  virtual void set_generation_layout(int64_t samples, uint64_t sample_rate) = 0;
  virtual std::pair<uint64_t, uint64_t> capture_geometry() = 0;  // rate, requested samples
  virtual bool generate_on_trigger() = 0;
  virtual std::optional<PatternJob> pattern_job() = 0;  // none without an attached, enabled generator
  // Runs `body` on a thread the workspace's gate owns and joins; the body
  // watches its session's stop token. False when the gate takes no more work.
  virtual bool start_capture_thread(std::string_view name, CaptureThreadBody body) = 0;
};

}  // namespace quarvel::hw
