/*
 * Serves requests that work on a device, running the slow part as jobs on the blocking pool inside
 * the server's gate. Most handlers wait for their job and reply under the request's id, with a
 * failure text when the job gives no result. update_firmware instead detaches its job, so the
 * connection goes on serving, and its outcome is sent through the workspace. set_device_serial and
 * ftdi_reset first need the production switch and a device that is not busy.
 */
#include "session/device_job_requests.h"

#include <fmt/format.h>

#include "app/workspace_lifecycle.h"
#include "core/log.h"
#include "core/scope_exit.h"
#include "devjobs/device_info.h"
#include "devjobs/firmware_check.h"
#include "devjobs/firmware_update.h"
#include "devjobs/job_book.h"
#include "devjobs/production.h"
#include "hw/driver/env_switches.h"
#include "protocol/peek_request_id.h"
#include "protocol/server_msg.h"
#include "session/blocking_jobs.h"
#include "session/request_routes.h"

namespace quarvel::session {
namespace {

// Begins with a space so that it can be appended to a log line as it is. The peer is empty when
// the socket's remote endpoint could not be read, and then nothing is added.
std::string asked_by(const ConnectionSession& s) {
  return s.peer.empty() ? std::string() : fmt::format(" (asked by {})", s.peer);
}

}  // namespace

std::string production_off_message(std::string_view tag) {
  return fmt::format("The request \"{}\" is one of the maker's bench steps, which this server serves only when it is "
                     "started with QUARVEL_PRODUCTION=1.",
                     tag);
}

Handled device_info(ConnectionSession& s, req::DeviceInfo& r, std::string_view) {
  WorkspaceRef ws = s.workspace;
  // The job holds its own workspace reference and a copy of the id, so it does not reach into the
  // session from the pool thread.
  std::function<server_msg::DeviceInfo(const std::stop_token&)> job = [ws, id = r.id](const std::stop_token&) {
    return devjobs::device_info(*ws, id);
  };
  auto out = co_await await_job<server_msg::DeviceInfo>(s.runtime, s.server->gate, "device read", std::move(job));
  // Named, not a temporary of the co_await expression: g++ 12 destroys some of those twice.
  const std::string text = server_msg_to_json(out ? std::move(*out) : devjobs::device_info_failed(r.id));
  co_return co_await s.sink.send_text(text);
}

Handled firmware_status(ConnectionSession& s, req::FirmwareStatus& r, std::string_view) {
  WorkspaceRef ws = s.workspace;
  std::function<server_msg::FirmwareStatus(const std::stop_token&)> job = [ws, id = r.id](const std::stop_token&) {
    return devjobs::firmware_status(*ws, id);
  };
  auto out = co_await await_job<server_msg::FirmwareStatus>(s.runtime, s.server->gate, "firmware check", std::move(job));
  const std::string text = server_msg_to_json(out ? std::move(*out) : devjobs::firmware_check_failed(r.id));
  co_return co_await s.sink.send_text(text);
}

Handled update_firmware(ConnectionSession& s, req::UpdateFirmware& r, std::string_view) {
  WorkspaceRef ws = s.workspace;
  // The claim admits one update per workspace; an empty flag means that another holds it. A claim
  // obtained here must be given back once, either by the job or by the branch for a job that did
  // not start.
  devjobs::CancelFlag cancel = devjobs::JobBook::process().claim_update(*ws);
  if (!cancel) {
    // The refusal goes out as a done message through the workspace, the same way as the end of an
    // update, and not as a reply to the asking client.
    ws->send(devjobs::firmware_done_message(std::string(devjobs::kUpdateRunningText)));
    co_return true;
  }
  const bool started = detach_job(
      s.runtime, s.server->gate, "firmware update",
      [ws, cancel, force = r.force](const std::stop_token& stop) {
        // Gives the claim back on a normal return and on an exception alike; otherwise the
        // workspace could not be updated again.
        const ScopeExit release([&] { devjobs::JobBook::process().end_update(*ws); });
        devjobs::update_firmware(*ws, force, cancel, stop);
      },
      [ws] { ws->send(devjobs::firmware_done_message(std::string(devjobs::kUpdatePanickedText))); });
  if (!started) {
    // A refused job never runs, so its ScopeExit cannot release the claim. It is released before
    // the message goes out, so a client that asks again on reading it is not turned away by this
    // claim.
    devjobs::JobBook::process().end_update(*ws);
    ws->send(devjobs::firmware_done_message(std::string(job_failure_text(JobFailure::kRefused))));
  }
  co_return true;
}

Handled set_device_serial(ConnectionSession& s, req::SetDeviceSerial& r, std::string_view raw) {
  // Checked before anything else, so without the switch no device is looked up, nothing is logged
  // and no job starts.
  if (!hw::production_switch()) {
    const std::string text = server_msg_to_json(
        server_msg::Error{protocol::peek_request_id(raw), std::string(kNotAvailableCode), production_off_message(r.kTag)});
    co_return co_await s.sink.send_text(text);
  }
  // A reason means that the device is in use; it goes back as the reply's error, together with the
  // serial that was asked for.
  if (auto busy = app::device_busy_reason(s.server->workspaces, r.serial)) {
    const std::string text = server_msg_to_json(server_msg::DeviceSerialSet{r.id, r.serial, std::move(busy)});
    co_return co_await s.sink.send_text(text);
  }
  // Logged once both checks have passed and before the job starts, so an attempt is on record even
  // if the job then fails.
  log_line(false, devjobs::serial_log_line(r.serial, r.new_serial) + asked_by(s));
  auto env = s.server->environment;
  // The job works from the server's environment and the serial number and needs no workspace.
  std::function<server_msg::DeviceSerialSet(const std::stop_token&)> job =
      [env, id = r.id, serial = r.serial, new_serial = r.new_serial](const std::stop_token&) {
        return devjobs::set_device_serial(*env, id, serial, new_serial);
      };
  auto out = co_await await_job<server_msg::DeviceSerialSet>(s.runtime, s.server->gate, "serial number", std::move(job));
  // Without a result the reply leaves the serial empty, unlike the busy reply above, which repeats
  // the requested one.
  const std::string text = server_msg_to_json(
      out ? std::move(*out) : server_msg::DeviceSerialSet{r.id, {}, std::string(devjobs::kSerialPanickedText)});
  co_return co_await s.sink.send_text(text);
}

// Keeps the order of set_device_serial: switch, busy check, log line, job. The busy check must
// come before the job, so that a device in use is not reset.
Handled ftdi_reset(ConnectionSession& s, req::FtdiReset& r, std::string_view raw) {
  if (!hw::production_switch()) {
    const std::string text = server_msg_to_json(
        server_msg::Error{protocol::peek_request_id(raw), std::string(kNotAvailableCode), production_off_message(r.kTag)});
    co_return co_await s.sink.send_text(text);
  }
  if (auto busy = app::device_busy_reason(s.server->workspaces, r.serial)) {
    const std::string text = server_msg_to_json(server_msg::FtdiResetDone{r.id, std::move(busy)});
    co_return co_await s.sink.send_text(text);
  }
  log_line(false, devjobs::ftdi_reset_log_line(r.serial, r.groups, r.held) + asked_by(s));
  auto env = s.server->environment;
  // groups and held are copied along with the serial and passed on unchanged; they are not checked
  // here.
  std::function<server_msg::FtdiResetDone(const std::stop_token&)> job =
      [env, id = r.id, serial = r.serial, groups = r.groups, held = r.held](const std::stop_token&) {
        return devjobs::ftdi_reset(*env, id, serial, groups, held);
      };
  auto out = co_await await_job<server_msg::FtdiResetDone>(s.runtime, s.server->gate, "FTDI reset", std::move(job));
  const std::string text =
      server_msg_to_json(out ? std::move(*out) : server_msg::FtdiResetDone{r.id, std::string(devjobs::kResetPanickedText)});
  co_return co_await s.sink.send_text(text);
}

}  // namespace quarvel::session
