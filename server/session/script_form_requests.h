// The requests that show a page of a script's configuration form:
// script_gui (a decoder's form, in the workspace's script context) and
// builder_gui (a signal builder's form, in its builder context). Each runs
// the form in an awaited job and answers with script_gui.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "protocol/client_msg.h"
#include "protocol/server_msg.h"
#include "script/gui/gui_eval.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

struct FormJob {
  uint32_t id = 0;
  std::filesystem::path library_dir;
  std::string file_name;
  ScriptContext context;
  script::GuiKind kind = script::GuiKind::decoder;
  uint32_t page = 0;
  std::vector<GuiValue> values;
  bool file_access = false;
};

// The script_gui answer of one form page; a script that cannot be read or
// run gives one page, no items and the failure text.
server_msg::ScriptGui run_form_job(const FormJob& job);

Handled builder_gui(ConnectionSession& s, req::BuilderGui& r, std::string_view raw);

// A signal builder checked against its form with the values given: its
// name, evaluated form and text, or why it cannot be attached.
struct BuilderDefinition {
  std::string name;
  std::vector<GuiItem> gui;
  std::string source;
};
Result<BuilderDefinition, std::string> instantiate_builder(const FormJob& job);

// Attaches the builder and starts its run; add_builder_result answers.
Handled add_builder(ConnectionSession& s, req::AddBuilder& r, std::string_view raw);
// The builder's script checked again with new values; on success the
// builder takes them and runs again. add_builder_result answers.
Handled update_builder(ConnectionSession& s, req::UpdateBuilder& r, std::string_view raw);
// Sets the generator memory's extent and rate; no answer.
Handled set_generation_layout(ConnectionSession& s, req::SetGenerationLayout& r, std::string_view raw);
Handled builder_config(ConnectionSession& s, req::BuilderConfig& r, std::string_view raw);
Handled remove_builder(ConnectionSession& s, req::RemoveBuilder& r, std::string_view raw);
Handled rebuild_builder(ConnectionSession& s, req::RebuildBuilder& r, std::string_view raw);

}  // namespace quarvel::session
