// The notes of a description as both directions see them, on a record made
// for the test: a renamed key, a member left out when absent, a defaulted
// one, and one read by its own function; a record written through its base;
// the names the texts give records.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "json/reader.h"
#include "model/gui_item.h"
#include "model/hw_device_info.h"
#include "protocol/record_readers.h"
#include "protocol/record_writer.h"

namespace quarvel::wire_test {

struct Probe {
  std::uint32_t id = 0;
  std::string label;
  std::optional<std::string> note;
  std::uint8_t level = 8;

  bool operator==(const Probe&) const = default;
};
BOOST_DESCRIBE_STRUCT(Probe, (), (id, label, note, level))

// One body under another name, as the messages that share one do.
struct ProbeReply : Probe {};
BOOST_DESCRIBE_STRUCT(ProbeReply, (Probe), ())

bool read_even(json::Value&& v, std::uint8_t& out, json::Error& e) {
  if (!json::ValueReader<std::uint8_t>::read(std::move(v), out, e)) return false;
  if (out % 2 == 0) return true;
  e = json::invalid_value(json::describe(v), "an even u8");
  return false;
}

}  // namespace quarvel::wire_test

namespace quarvel::wire {

template <>
struct Wire<wire_test::Probe> {
  using T = wire_test::Probe;
  static constexpr auto notes = std::tuple{key(&T::label, "name"), omit_if_absent(&T::note), defaulted(&T::level),
                                           read_with(&T::level, &wire_test::read_even)};
};

}  // namespace quarvel::wire

namespace quarvel::wire_test {
namespace {

std::string write(const Probe& p) {
  std::string out;
  wire::write_value(out, p);
  return out;
}

std::string read(std::string_view text, Probe& out) {
  static const json::FieldTable<Probe> table{"struct Probe", wire::described_fields<Probe>()};
  auto doc = json::read_document(text);
  if (!doc) return "(bad test text)";
  json::Error e;
  if (json::read_record(table, std::move(*doc), out, e)) return "(read)";
  return e.display();
}

TEST(RecordWire, NotesShapeBothDirections) {
  EXPECT_EQ(write({1, "a", std::nullopt, 4}), R"({"id":1,"name":"a","level":4})");
  EXPECT_EQ(write({2, "b", "n", 6}), R"({"id":2,"name":"b","note":"n","level":6})");

  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {R"({"id":1,"name":"a"})", "(read)"},
      {R"({"id":1,"label":"a"})", "missing field `name`"},
      {R"({"id":1,"name":"a","level":3})", "invalid value: integer `3`, expected an even u8"},
      {R"({"id":1,"name":"a","level":null})", "invalid type: null, expected u8"},
      {R"([1,"a"])", "invalid length 2, expected struct Probe with 4 elements"},
      {R"([1,"a",null])", "(read)"},
  };
  for (const auto& c : cases) {
    Probe p;
    EXPECT_EQ(read(c.text, p), c.result) << c.text;
  }
  Probe p;
  ASSERT_EQ(read(R"({"name":"x","id":5})", p), "(read)");
  EXPECT_EQ(p, (Probe{5, "x", std::nullopt, 8}));
  for (const Probe& x : {Probe{3, "c", "d", 0}, Probe{}}) {
    Probe back;
    ASSERT_EQ(read(write(x), back), "(read)") << write(x);
    EXPECT_EQ(back, x);
  }
}

TEST(RecordWire, ARecordWithABaseWritesTheBasesKeys) {
  std::string out;
  wire::write_value(out, ProbeReply{{7, "r", "n", 2}});
  EXPECT_EQ(out, R"({"id":7,"name":"r","note":"n","level":2})");
}

TEST(RecordWire, RecordsAreNamedByTheirTypeWithoutNamespaces) {
  EXPECT_EQ(wire::record_name<Probe>(), "Probe");
  EXPECT_EQ(wire::record_name<TriggerDefDesc::Edge>(), "Edge");
  EXPECT_EQ(wire::record_name<TriggerRequest>(), "TriggerRequest");
}

TEST(RecordWire, AlternativeNamesComeFromTheirTags) {
  EXPECT_EQ(wire::camel_case("edge"), "Edge");
  EXPECT_EQ(wire::camel_case("open_script_in_editor"), "OpenScriptInEditor");
  EXPECT_EQ(wire::camel_case("hex_page_merged"), "HexPageMerged");
}

TEST(RecordWire, DescribedEnumerationsAreTheirNames) {
  EXPECT_EQ(wire::EnumNames<ProxyMode>::texts[2], "manual");
  EXPECT_EQ(wire::EnumNames<GuiItemType>::texts[15], "engineering_input");
  EXPECT_EQ(wire::EnumNames<ProbeModel>::texts[3], "UNKNOWN");
}

}  // namespace
}  // namespace quarvel::wire_test
