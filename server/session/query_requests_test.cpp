/*
 * Sends query requests through a test client to a workspace whose single decoder holds one item,
 * one byte, one packet and one VAC sample, so that expected totals are 1 and answers can be
 * written out in full. The tests cover the JSON answers, the same merged queries once the server's
 * gate is closing, and the binary frames. Each test builds its own fixture, since closing the gate
 * would spoil it for the others.
 */
#include "session/query_requests.h"

#include <cstring>

#include <gtest/gtest.h>

#include "session/test_session.h"
#include "workspace/test_parts.h"

namespace quarvel::session {
namespace {

using testing::Client;
using testing::test_state;

// A workspace with one decoder instance (id 3) holding a little output.
struct Fixture {
  // Opens the workspace, then drops the texts and frames this produced, so that a test sees only
  // the answers to its own requests.
  Fixture() : c(test_state(1)) {
    EXPECT_TRUE(c.send(R"({"type":"open_workspace","device":"egret"})"));
    c.take_texts();
    c.sink.frames.clear();
    testing_parts::edit_decoders(c.session.workspace->scripts(), [&](std::vector<DecoderInstance>& d) {
      DecoderInstance i;
      i.id = 3;
      i.name = "UART";
      // Keeps a second reference to the output before the instance is moved into the list. The
      // inserts below therefore land in the output that the workspace's decoder holds.
      out = i.output;
      d.push_back(std::move(i));
    });
    // Item, byte and packet describe the same stretch, 10 to 20 on channel 1. The byte 0x41 is 65
    // in the JSON answers and "A" in the packet.
    out->insert_item({.content = {"0x41"}, .start = 10, .end = 20, .channel = 1, .emphasis = 1});
    out->add_hex_byte({10, 20, 1, 0x41});
    out->add_packet({.title = "Byte", .content = "A", .title_bg = "#fff", .content_bg = "#000", .start = 10,
                     .end = 20, .channel = 1, .root = true});
    // VAC 5 is created first, then gets its one sample, 2.5 at position 10.
    out->create_vac(5, "V", "red", "level");
    out->append_vac_sample(5, 10, 2.5);
  }
  Client c;
  // Shared with the decoder instance in the workspace.
  std::shared_ptr<script::DecoderOutput> out;
};

TEST(QueryRequests, JsonAnswersCarryTheRequestId) {
  Fixture f;
  struct Case {
    const char* request;
    const char* answer;
  };
  // The whole answer text is compared, so field order counts too. Searching for byte 65 from 0
  // hits the only byte: index 0, the first of 1 match. Baud detection finds nothing to measure
  // here and gives 0.0 for both rates.
  const Case cases[] = {
      {R"({"type":"items_page","id":4,"offset":0,"count":10})",
       R"({"type":"item_rows","id":4,"total":1,"items":[{"instance_id":3,"channel":1,"start":10,"end":20,"content":"0x41","emphasis":1}]})"},
      {R"({"type":"hex_page_merged","id":5,"offset":0,"count":10})",
       R"({"type":"hex_rows","id":5,"total":1,"bytes":[{"channel":1,"start":10,"end":20,"byte":65}]})"},
      {R"({"type":"hex_find","id":6,"pattern":[65],"from":0})",
       R"({"type":"hex_match","id":6,"index":0,"ordinal":1,"count":1})"},
      {R"({"type":"packet_groups","id":7})",
       R"({"type":"packet_groups","id":7,"total":1,"groups":[{"instance_id":3,"start":10,"children":0}]})"},
      {R"({"type":"packet_page","id":8,"offset":0,"count":1})",
       R"({"type":"packets","id":8,"total":1,"packets":[{"instance_id":3,"root":true,"channel":1,"start":10,"end":20,"title":"Byte","content":"A","title_bg":"#fff","content_bg":"#000"}]})"},
      {R"({"type":"detect_baud","id":9,"channel":0})", R"({"type":"baud_detect","id":9,"real":0.0,"nearest":0.0})"},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(f.c.send(k.request));
    auto texts = f.c.take_texts();
    ASSERT_EQ(texts.size(), 1u) << k.request;
    EXPECT_EQ(texts[0], k.answer);
  }
  ASSERT_TRUE(f.c.send(R"({"type":"vacs","id":10,"instance_id":3})"));
  auto vacs = f.c.take_texts().at(0);
  EXPECT_NE(vacs.find(R"("vac_id":5)"), std::string::npos) << vacs;
  // An unknown instance is no error: the answer is an empty list.
  ASSERT_TRUE(f.c.send(R"({"type":"vacs","id":11,"instance_id":99})"));
  EXPECT_NE(f.c.take_texts().at(0).find(R"("vacs":[])"), std::string::npos);
}

// The merged queries are jobs of the server's gate: once the server stops
// they do not run, and each still answers its request, with an empty page.
TEST(QueryRequests, MergedQueriesRunAsJobsAndAnswerEmptyOnceTheServerStops) {
  Fixture f;
  // Closed only after the fixture has opened its workspace, so the requests still pass the
  // workspace check and are refused at the gate.
  f.c.session.server->gate.begin_close();
  // The fixture holds one of each, so a total of 0 can only be the fallback page and not a query
  // that ran.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"items_page","id":4,"offset":0,"count":10,"filter":{"content":"0x"}})",
       R"({"type":"item_rows","id":4,"total":0,"items":[]})"},
      {R"({"type":"hex_page_merged","id":5,"offset":0,"count":10})", R"({"type":"hex_rows","id":5,"total":0,"bytes":[]})"},
      {R"({"type":"packet_groups","id":7})", R"({"type":"packet_groups","id":7,"total":0,"groups":[]})"},
      {R"({"type":"packet_page","id":8,"offset":0,"count":1})", R"({"type":"packets","id":8,"total":0,"packets":[]})"},
  };
  for (const auto& [request, answer] : cases) {
    ASSERT_TRUE(f.c.send(request));
    auto texts = f.c.take_texts();
    ASSERT_EQ(texts.size(), 1u) << request;
    EXPECT_EQ(texts[0], answer);
  }
  // Checked apart from the table: only the start of the answer, with its id, and the count of 0
  // matter here.
  ASSERT_TRUE(f.c.send(R"({"type":"hex_find","id":6,"pattern":[65],"from":0})"));
  const std::string match = f.c.take_texts().at(0);
  EXPECT_EQ(match.rfind(R"({"type":"hex_match","id":6,)", 0), 0u) << match;
  EXPECT_NE(match.find(R"("count":0)"), std::string::npos) << match;
}

// Each request must produce exactly one frame, and it must be binary.
TEST(QueryRequests, BinaryAnswers) {
  Fixture f;
  for (const char* r : {R"({"type":"items","id":12,"instance_id":3,"from":0,"to":100,"min_len":0})",
                        R"({"type":"hex_page","id":12,"instance_id":3,"offset":0,"count":5})",
                        R"({"type":"vac_tile","id":12,"instance_id":3,"vac_id":5,"first":0,"spp":1,"width":20})"}) {
    f.c.sink.frames.clear();
    ASSERT_TRUE(f.c.send(r));
    ASSERT_EQ(f.c.sink.frames.size(), 1u) << r;
    const auto& fr = f.c.sink.frames[0];
    ASSERT_FALSE(fr.text) << r;
    uint32_t id;
    // The request id sits in bytes 4 to 7 of each frame. It is copied out because the byte buffer
    // gives no alignment guarantee for a uint32_t.
    std::memcpy(&id, fr.bytes.data() + 4, 4);
    EXPECT_EQ(id, 12u);
  }
  // The frame list is cleared at the start of each round, so the vac_tile answer is still there.
  // With the requested width of 20 it has 8 + 16 * 20 + 16 = 344 bytes.
  EXPECT_EQ(f.c.sink.frames[0].bytes.size(), 8u + 16u * 20u + 16u);
}

}  // namespace
}  // namespace quarvel::session
