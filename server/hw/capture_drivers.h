// What the capture worker asks of the hardware drivers: open a device by
// serial, and start a capture (or the Curlew's pattern output) with the
// settings the worker fills. The drivers install their implementation at
// start-up; without one every open fails with a plain error.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "device/capture_session.h"
#include "hw/model_table.h"
#include "hw/trigger_setup.h"
#include "script/gui_item_def.h"
#include "script/script_context.h"

namespace quarvel::hw {

using DataGenHandle = std::shared_ptr<std::atomic<uint64_t>>;

struct IndustrialSetting {
  bool enabled = false;
  bool termination_120 = false;
  bool operator==(const IndustrialSetting&) const = default;
};

struct HeronSettings {
  uint64_t sample_rate = 0;
  uint64_t samples = 0;
  float pre_trigger = 0.1f;
  std::array<uint16_t, 3> thresholds_mv{};
  std::array<IndustrialSetting, 6> industrial{};
  uint8_t state_edge = 255;  // 255 timing, 0 rising, 1 falling, 2 dual
  uint16_t state_clock_channel = 0;
  bool normal_mode = false;
  TriggerSetup trigger;
};

struct EgretSettings {
  uint64_t sample_rate = 0;
  uint64_t samples = 0;
  float pre_trigger = 0.1f;
  std::array<uint16_t, 3> thresholds_mv{};
  std::array<IndustrialSetting, 6> industrial{};
  uint8_t state_edge = 0;  // 0 timing, 1 rising, 2 falling, 3 dual
  bool normal_mode = false;
  TriggerSetup trigger;
};

struct PloverSettings {
  uint64_t sample_rate = 0;
  uint64_t samples = 0;
  float pre_trigger = 0.1f;
  uint16_t threshold_mv = 3300;
  bool normal_mode = false;
  TriggerSetup trigger;
};

struct CurlewSettings {
  uint64_t sample_rate = 0;
  uint64_t samples = 0;
  float pre_trigger = 0.1f;
  bool normal_mode = false;
  uint16_t threshold_mv = 3300;
  std::array<uint8_t, 4> directions{};  // 0 input, 1 output, 2 open drain
  std::array<uint8_t, 4> pulls{};       // 0 none, 1 up, 2 down
  std::array<bool, 2> differential{};
  uint8_t operation = 0;  // 0 capture, 1 generation, 2 mixed
  uint64_t pattern_length = 0;
  bool loop = false;
  TriggerSetup trigger;
};

struct OspreySettings {
  uint64_t sample_rate = 0;
  uint64_t samples = 0;
  float pre_trigger = 0.1f;
  bool normal_mode = false;
  bool generate_on_trigger = true;
  std::vector<uint16_t> thresholds_mv;                       // one per logic-level group
  std::vector<std::optional<uint16_t>> channel_thresholds;  // none: disabled
  std::vector<uint8_t> pulls;
  uint8_t state_edge = 255;
  uint16_t state_clock_channel = 8;
  TriggerSetup trigger;
  uint16_t fixed_mv = 3300;
  uint8_t fixed_mode = 1;
};

// The attached pattern generator, handed to the Osprey session to start its
// output on the trigger.
struct OspreyPatternJob {
  std::string file_name;
  std::string name;
  std::vector<script::GuiItemDef> values;
  script::ScriptContext context;
  std::shared_ptr<void> workspace;
};

// Per Osprey group of 9 channels: the probe code (0 Q710, 1 Q711, 2 Q712,
// 3 unknown, 255 none) and whether a probe is present.
struct OspreyProbeStatus {
  std::vector<uint8_t> codes;
  std::vector<uint8_t> present;
};

// An open device; dropping it closes it.
class OpenDevice {
 public:
  virtual ~OpenDevice() = default;
  virtual uint8_t curlew_model() const { return 3; }  // 0 Curlew-1 .. 3 Curlew-4
  // The latest status of an Osprey's configuration link; none before the first.
  virtual std::optional<OspreyProbeStatus> osprey_probe_status() const { return std::nullopt; }
};
using OpenDeviceRef = std::unique_ptr<OpenDevice>;

// Called by an Osprey open each time it recovers the USB connection.
using RecoveryReporter = std::function<void(uint32_t attempt, uint32_t attempts)>;

class CaptureDrivers {
 public:
  virtual ~CaptureDrivers() = default;
  virtual Result<OpenDeviceRef, std::string> open(DeviceFamily family, const std::string& serial,
                                                  const RecoveryReporter& recovering) = 0;
  virtual CaptureSession start_heron(OpenDeviceRef dev, const HeronSettings& s, DataGenHandle data_gen) = 0;
  virtual CaptureSession start_egret(OpenDeviceRef dev, const EgretSettings& s, DataGenHandle data_gen) = 0;
  virtual CaptureSession start_plover(OpenDeviceRef dev, const PloverSettings& s, DataGenHandle data_gen) = 0;
  virtual CaptureSession start_curlew(OpenDeviceRef dev, const CurlewSettings& s, DataGenHandle data_gen,
                                      std::vector<uint8_t> pattern) = 0;
  virtual CaptureSession start_curlew_generator(OpenDeviceRef dev, const CurlewSettings& s, std::vector<uint8_t> pattern,
                                                std::vector<TrsStoreRef> current_stores) = 0;
  virtual CaptureSession start_osprey(OpenDeviceRef dev, const OspreySettings& s, DataGenHandle data_gen,
                                      std::optional<OspreyPatternJob> pattern_job) = 0;
};

}  // namespace quarvel::hw
