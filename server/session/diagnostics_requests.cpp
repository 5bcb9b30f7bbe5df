/*
 * Composes the diagnostic report, sends one out and clears the list of crashes, each at a client's
 * request. Composing and sending run as awaited jobs behind the server's gate, and the asking
 * client then gets one message with its request id. A job that fails still produces that message,
 * with the failure as text. Acknowledging does its work inline and answers through the server's
 * event channel, so that all connections see the emptied list.
 */
#include "session/diagnostics_requests.h"

#include <memory>

#include <fmt/format.h>

#include "app/crash_records.h"
#include "app/diagnostic_report.h"
#include "app/report_sender.h"
#include "app/server_replies.h"
#include "core/log.h"
#include "protocol/server_msg.h"
#include "session/blocking_jobs.h"

namespace quarvel::session {
namespace {

// The brace list fills app::ClientDiag by position, so its order must follow the order of the
// members there.
std::optional<app::ClientDiag> to_app(const std::optional<ClientDiag>& c) {
  if (!c) return std::nullopt;
  return app::ClientDiag{c->version, c->commit, c->date, c->user_agent, c->log};
}

}  // namespace

Handled fetch_report(ConnectionSession& s, req::FetchReport& r, std::string_view) {
  auto state = s.server;
  std::optional<app::ClientDiag> client = to_app(r.client);
  // The job takes its own hold on the server state and its own copy of the client data, so it does
  // not depend on the session or the request object.
  std::function<std::string(const std::stop_token&)> job = [state, client = std::move(client)](const std::stop_token&) {
    std::string page_log = client ? fmt::format("{}", fmt::join(client->log, "\n")) : std::string();
    std::string status = app::status_report(*state, client);
    // The proxy password is scrubbed too, should anything have written it.
    std::string password = state->proxy.copy().password;
    return app::compose_report(state->logs_dir, status, page_log, app::scrub_from_environment({std::move(password)}));
  };
  // Named, not temporaries of the co_await expressions (g++ 12 mishandles those).
  std::string name = "report";
  Result<std::string, JobFailure> result = co_await await_job<std::string>(s.runtime, s.server->gate, name, job);
  std::string text;
  // A report that could not be composed is answered in the text field itself, so the client shows
  // the reason where the report would stand.
  if (result) text = *result;
  else text = std::string("the report could not be composed: ") + job_failure_text(result.error());
  const std::string reply = server_msg_to_json(server_msg::ReportText{r.id, std::move(text)});
  co_return co_await s.sink.send_text(reply);
}

Handled send_report(ConnectionSession& s, req::SendReport& r, std::string_view) {
  // The settings are copied before the job starts, so a later change of the proxy does not touch a
  // send that is under way.
  app::ProxySettings proxy = s.server->proxy.copy();
  std::function<std::optional<std::string>(const std::stop_token&)> job =
      [text = std::move(r.text), proxy = std::move(proxy)](const std::stop_token&) -> std::optional<std::string> {
    auto sent = app::send_report(text, proxy);
    // An empty optional means the report went out; a value is the error text.
    if (sent) return std::nullopt;
    return sent.error();
  };
  std::string name = "send";
  Result<std::optional<std::string>, JobFailure> result =
      co_await await_job<std::optional<std::string>>(s.runtime, s.server->gate, name, job);
  std::optional<std::string> error;
  // Two layers are folded into one error: the outer result tells whether the job ran, the inner
  // optional whether the send failed.
  if (!result) error = job_failure_text(result.error());
  else error = *result;
  if (error) log_info("report: not sent ({})", *error);
  else log_info("report: sent to Morvane");
  const std::string reply = server_msg_to_json(server_msg::ReportSent{r.id, std::move(error)});
  co_return co_await s.sink.send_text(reply);
}

Handled acknowledge_crashes(ConnectionSession& s, req::AcknowledgeCrashes&, std::string_view) {
  app::acknowledge_crashes(s.server->logs_dir);
  // The list is emptied before the message is composed, because crash_state_message reads the
  // server's state and would otherwise announce the old crashes.
  s.server->pending_crashes.with([](auto& list) { list.clear(); });
  auto text = std::make_shared<const std::string>(app::crash_state_message(*s.server));
  s.server->events.send(std::move(text));
  co_return true;
}

}  // namespace quarvel::session
