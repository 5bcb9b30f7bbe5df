// Records the server state keeps and its replies are built from.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarvel::app {

// The model of a probe fitted to a probe port, by the code devices report.
enum class ProbeModel : uint8_t { q710 = 0, q711 = 1, q712 = 2, unknown = 3 };
inline constexpr uint8_t kNoProbeCode = 255;

// One detected device.
struct HwDeviceInfo {
  std::string serial;
  std::string description;
  std::string model;                            // lower-case model id
  std::vector<std::optional<ProbeModel>> probes;  // none: the port has no probe
  bool booting = false;
  friend bool operator==(const HwDeviceInfo&, const HwDeviceInfo&) = default;
};

// One crash record waiting to be reported.
struct CrashEntry {
  std::string when;
  std::string summary;
  friend bool operator==(const CrashEntry&, const CrashEntry&) = default;
};

// One autosave file that can be recovered.
struct RecoverableAutosave {
  std::string path;
  std::string device_name;
  std::string saved_at;
  uint64_t bytes = 0;
  friend bool operator==(const RecoverableAutosave&, const RecoverableAutosave&) = default;
};

// One entry of the online script list.
struct OnlineScript {
  std::string name, version, author, url, description, help_url, release_notes;
  friend bool operator==(const OnlineScript&, const OnlineScript&) = default;
};

enum class ProxyMode { direct, system, manual };

struct ProxySettings {
  ProxyMode mode = ProxyMode::system;
  std::string host;
  uint16_t port = 0;
  std::string user;
  std::string password;  // never logged, never sent
};

struct AutosaveSettings {
  bool enabled = false;
  std::chrono::seconds interval{300};
  uint64_t max_bytes = 536870912;  // 512 MiB
};

// The diagnostics a client sends with a report request.
struct ClientDiag {
  std::string version, commit, date, user_agent;
  std::vector<std::string> log;
};

}  // namespace quarvel::app
