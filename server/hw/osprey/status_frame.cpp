/*
 * Decodes the controller's status frame into an OspreyStatus and derives the started check and the
 * listing's probe codes from it. One cursor moves through header, core records and probe slots
 * byte by byte; nothing carries a length, so each field must be read in wire order, even unused
 * ones. The first missing byte ends the parse with an error and no partial status.
 */
#include "hw/osprey/status_frame.h"

namespace quarvel::hw::osprey {
namespace {

class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> p) : p_(p) {}
  Result<uint8_t, StatusFrameError> byte() {
    // The needed size counts only up to the byte being asked for, not the whole frame: 8 bytes of
    // a 9-byte header report 8 and 9.
    if (at_ >= p_.size()) return err(StatusFrameError{StatusFrameError::Kind::truncated, 0, p_.size(), at_ + 1});
    return p_[at_++];
  }

 private:
  std::span<const uint8_t> p_;
  size_t at_ = 0;
};

// Declares var and var_r in the calling scope and returns from the enclosing function on a short
// frame, so it only fits functions that return a Result with StatusFrameError.
#define QV_TAKE(var, cursor)          \
  auto var##_r = (cursor).byte();     \
  if (!var##_r) return err(var##_r.error()); \
  const uint8_t var = *var##_r

Result<ProbeSlot, StatusFrameError> probe_slot(Cursor& c) {
  ProbeSlot s;
  QV_TAKE(version, c);
  QV_TAKE(present, c);
  QV_TAKE(aux1, c);
  QV_TAKE(temperature, c);
  QV_TAKE(aux2, c);
  QV_TAKE(aux3, c);
  QV_TAKE(aux4, c);
  s.present = present != 0;
  s.aux1 = aux1 != 0;
  s.temperature = temperature;
  s.aux2 = aux2 != 0;
  s.aux3 = aux3 != 0;
  s.aux4 = aux4 != 0;
  // A slot is 7 bytes in version 1 and 8 from version 2 on; later versions are read with the
  // version 2 layout.
  if (version >= 2) {
    QV_TAKE(model, c);
    s.model_code = model;
  }
  return s;
}

Result<CoreStatus, StatusFrameError> core_record(Cursor& c) {
  CoreStatus r;
  QV_TAKE(version, c);
  QV_TAKE(aux1, c);
  QV_TAKE(aux2, c);
  QV_TAKE(ready, c);
  r.aux1 = aux1 != 0;
  r.aux2 = aux2 != 0;
  r.ready = ready != 0;
  // The paused byte sits in the middle of the record, so a wrong version test here would shift
  // every later field by one.
  if (version >= 2) {
    QV_TAKE(paused, c);
    r.paused = paused != 0;
  }
  QV_TAKE(overrun, c);
  QV_TAKE(underrun, c);
  QV_TAKE(trigged, c);
  QV_TAKE(core_version, c);
  QV_TAKE(data_available, c);
  QV_TAKE(aux5, c);
  r.overrun = overrun != 0;
  r.underrun = underrun != 0;
  r.trigged = trigged != 0;
  r.core_version = core_version;
  r.data_available = data_available;
  r.aux5 = aux5;
  auto a = probe_slot(c);
  if (!a) return err(a.error());
  auto b = probe_slot(c);
  if (!b) return err(b.error());
  r.probe_a = *a;
  r.probe_b = *b;
  if (version >= 3) {
    QV_TAKE(aux3, c);
    QV_TAKE(aux4, c);
    r.aux3 = aux3 != 0;
    r.aux4 = aux4 != 0;
  }
  return r;
}

uint8_t link_code(const ProbeSlot& s) {
  if (!s.present) return 0xFF;
  if (s.model_code <= 1) return 0;
  if (s.model_code == 2) return 1;
  if (s.model_code == 3) return 2;
  return 3;
}

}  // namespace

Result<OspreyStatus, StatusFrameError> parse_status_frame(std::span<const uint8_t> payload) {
  Cursor c(payload);
  OspreyStatus s;
  QV_TAKE(version, c);
  if (version != 1) return err(StatusFrameError{StatusFrameError::Kind::unsupported_version, version});
  QV_TAKE(major, c);
  QV_TAKE(minor, c);
  QV_TAKE(build_lo, c);
  QV_TAKE(build_hi, c);
  QV_TAKE(temperature, c);
  QV_TAKE(clock, c);
  QV_TAKE(aux, c);
  QV_TAKE(count, c);
  s.major = major;
  s.minor = minor;
  // Low byte first: 0x05 then 0x02 gives build 0x0205.
  s.build = static_cast<uint16_t>(build_lo | (build_hi << 8));
  s.temperature = temperature;
  s.clock_locked = clock != 0;
  s.aux_flag = aux != 0;
  s.cores.reserve(count);
  // Bytes left after the last record are ignored.
  for (uint32_t i = 0; i < count; ++i) {
    auto core = core_record(c);
    if (!core) return err(core.error());
    s.cores.push_back(*core);
  }
  return s;
}

#undef QV_TAKE

bool cores_started(const OspreyStatus& status) {
  if (status.cores.empty()) return false;
  for (const auto& c : status.cores)
    if (c.core_version == 0) return false;
  return true;
}

std::vector<uint8_t> core_link_codes(const std::vector<CoreStatus>& cores) {
  std::vector<uint8_t> out;
  out.reserve(cores.size() * 2);
  for (auto it = cores.rbegin(); it != cores.rend(); ++it) {
    out.push_back(link_code(it->probe_a));
    out.push_back(link_code(it->probe_b));
  }
  return out;
}

}  // namespace quarvel::hw::osprey
