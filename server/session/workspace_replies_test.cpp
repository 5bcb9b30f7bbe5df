// Replies a workspace builds for a client: transitions, the opening
// messages, and copies.
#include <gtest/gtest.h>

#include <cstring>

#include "project/project.h"
#include "project/restores.h"
#include "query/query.h"
#include "workspace/test_parts.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"
#include "workspace/workspace_messages.h"

namespace quarvel {
namespace {

WorkspaceRef demo_workspace(const char* id, uint64_t ws_id = 1) {
  const DemoModel* m = DemoModel::from_id(id);
  return Workspace::create(nullptr, ws_id, DemoDevice{m}, m->max_sample_rate, m->max_depth);
}

// The first edge's opposite is the initial level at sample 0.
TrsStoreRef store_with(const std::vector<std::pair<uint64_t, bool>>& edges, uint64_t end) {
  auto s = TrsStore::create();
  auto w = s->writer();
  bool level = false;
  for (auto [t, l] : edges) {
    w.push(t, l);
    level = l;
  }
  w.hold_until(end, level);
  w.publish();
  return s;
}

CaptureSession session_of(std::vector<TrsStoreRef> stores, uint64_t end, CaptureState state) {
  auto status = std::make_shared<CaptureStatus>();
  status->last_sample = end;
  status->set_state(state);
  return CaptureSession::create(std::move(stores), status, std::stop_source{});
}

struct Entry {
  int64_t sample;
  bool level;
  bool operator==(const Entry&) const = default;
};

// Reads a transitions frame: header, count, then (i64, u8) entries.
std::vector<Entry> entries_of(const std::vector<uint8_t>& frame, uint32_t want_id) {
  EXPECT_GE(frame.size(), 12u);
  uint32_t magic, id, count;
  std::memcpy(&magic, frame.data(), 4);
  std::memcpy(&id, frame.data() + 4, 4);
  std::memcpy(&count, frame.data() + 8, 4);
  EXPECT_EQ(magic, 0x51564C36u);
  EXPECT_EQ(id, want_id);
  EXPECT_EQ(frame.size(), 12u + 9u * count);
  std::vector<Entry> out;
  for (uint32_t i = 0; i < count; ++i) {
    int64_t s;
    std::memcpy(&s, frame.data() + 12 + 9 * i, 8);
    out.push_back({s, frame[12 + 9 * i + 8] != 0});
  }
  return out;
}

TEST(WorkspaceReplies, Transitions) {
  auto ws = demo_workspace("plover");
  EXPECT_TRUE(entries_of(query::transitions(*ws, 3, 0, 0, 100, std::nullopt, false), 3).empty());  // no capture yet
  ws->set_session(session_of({store_with({{10, true}, {20, false}, {30, true}}, 40)}, 40, CaptureState::done));
  struct Case {
    int64_t from, to;
    std::optional<uint32_t> max;
    std::vector<Entry> want;
  };
  const Case cases[] = {
      {0, 25, std::nullopt, {{0, false}, {10, true}, {20, false}}},  // the initial level counts
      {15, 30, std::nullopt, {{10, true}, {20, false}}},             // the level in force at `from` first
      {20, 21, std::nullopt, {{10, true}, {20, false}}},
      {0, 100, 2u, {{0, false}, {10, true}}},
      {0, 100, 0u, {}},
      {50, 100, std::nullopt, {{30, true}}},
      {10, 5, std::nullopt, {{0, false}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(entries_of(query::transitions(*ws, 9, 0, c.from, c.to, c.max, false), 9), c.want) << c.from << ".." << c.to;
  EXPECT_TRUE(entries_of(query::transitions(*ws, 9, 7, 0, 100, std::nullopt, false), 9).empty());  // no such channel
  testing_parts::edit(ws->generation(), [](GenerationState& g) { g.channels[1] = store_with({{4, false}}, 8); });
  EXPECT_EQ(entries_of(query::transitions(*ws, 1, 1, 0, 100, std::nullopt, true), 1), (std::vector<Entry>{{0, true}, {4, false}}));
}

TEST(WorkspaceReplies, HelloAndUiState) {
  auto ws = demo_workspace("plover", 41);
  EXPECT_EQ(hello_message(*ws).rfind(R"j({"type":"hello","protocol":8,"workspace_id":41,"device_name":"Plover (demo)",)j", 0), 0u)
      << hello_message(*ws);
  EXPECT_TRUE(hello_message(*ws).ends_with(R"(],"state":"idle","last_sample":0,"data_gen":0})")) << hello_message(*ws);
  EXPECT_EQ(ui_state_message(*ws), std::nullopt);
  ws->file().set_ui_state("{}");
  EXPECT_EQ(ui_state_message(*ws), std::optional<std::string>(R"({"type":"ui_state","state":"{}"})"));
  EXPECT_EQ(decoders_message(*ws), R"({"type":"decoders","decoders":[]})");
}

TEST(WorkspaceReplies, DuplicateCopiesDataAndSettingsButNotClients) {
  auto ws = demo_workspace("plover", 5);
  ws->set_session(session_of({store_with({{10, true}}, 40)}, 40, CaptureState::sampling));
  CaptureRequest req;
  req.mode = "state";
  ws->config().set_request(req);
  ws->attach_client();
  ws->attach_client();
  testing_parts::edit(ws->annotations(), [](Annotations& a) { a.markers = {{12, 1}}; });
  ws->file().set_ui_state(R"({"zoom":2})");
  project::add_decoder_instance(*ws, "uart.js", InstanceDefinition{"UART", {}, "src"});

  auto copy = project::duplicate(*ws, 6);
  // Decoders come along as instances of their own.
  ASSERT_EQ(copy->scripts().decoders().size(), 1u);
  EXPECT_EQ(copy->scripts().decoders()[0].file_name, "uart.js");
  EXPECT_NE(copy->scripts().decoders()[0].output, ws->scripts().decoders()[0].output);
  EXPECT_EQ(copy->id, 6u);
  EXPECT_EQ(copy->client_count(), 0u);
  EXPECT_EQ(device_key(*copy), "plover");
  EXPECT_EQ(capture_state(*copy), (std::pair<std::string, int64_t>{"done", 40}));  // nothing captures into it
  EXPECT_FALSE(copy->capture().is_capturing());
  EXPECT_TRUE(ws->capture().is_capturing());
  EXPECT_EQ(copy->config().request().mode, std::optional<std::string>("state"));
  EXPECT_EQ(copy->annotations().copy().markers, (std::vector<Marker>{{12, 1}}));
  EXPECT_EQ(entries_of(query::transitions(*copy, 1, 0, 0, 100, std::nullopt, false), 1),
            (std::vector<Entry>{{0, false}, {10, true}}));
  // The copy's stores are its own.
  EXPECT_NE(copy->capture().session()->stores[0], ws->capture().session()->stores[0]);
  // So is its sync list: what the running capture records stays in the source.
  ws->capture().session()->oci_sync->push(7, 1);
  EXPECT_EQ(copy->capture().session()->oci_sync->count(), 0u);
  EXPECT_EQ(ws->capture().session()->oci_sync->count(), 1u);
  // The page's state comes along, and the copy is unsaved work.
  EXPECT_EQ(ui_state_message(*copy), std::optional<std::string>(R"({"type":"ui_state","state":"{\"zoom\":2}"})"));
  EXPECT_EQ(copy->file().message(), R"({"type":"file_state","path":null,"dirty":true,"legacy":false})");
  EXPECT_EQ(ws->file().message(), R"({"type":"file_state","path":null,"dirty":true,"legacy":false})");
}

}  // namespace
}  // namespace quarvel
