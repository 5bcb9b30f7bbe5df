/*
 * Runs read_workspace over byte vectors built by the fixture writers and checks the record or the
 * error that comes back. full4 and full3 each describe a well-filled file of one layout, and tests
 * alter a copy to reach a single branch. Header tests write the leading words by hand, as they
 * need combinations that stop the read early. The last test cuts both layouts short at many
 * lengths.
 */
#include "project/legacy/workspace_reader.h"

#include <gtest/gtest.h>

#include "project/legacy/legacy_writer.h"
#include "project/legacy/zvk_device.h"
#include "trs/trs_iter.h"

namespace quarvel::legacy {
namespace {

using fixture::Bytes;

// The source and reader live only for this call; the returned record is all that a test keeps.
LResult<LegacyWorkspace> read(const std::vector<uint8_t>& bytes, bool load = true) {
  MemorySource src(bytes);
  LegacyReader r(src);
  return read_workspace(r, {.load_samples = load});
}

// Gives "ok" for a file that reads, so a test that expects a refusal fails with a plain text
// mismatch instead of reaching for an error that is not there.
std::string error_of(const std::vector<uint8_t>& bytes) {
  auto r = read(bytes);
  return r ? "ok" : r.error().text;
}

// Writes the header with the given file and workspace versions, then any extra bytes. With no
// extras the file ends where a body would start.
std::vector<uint8_t> header_then(int32_t fv, uint32_t wv, std::initializer_list<uint8_t> more = {}) {
  Bytes b;
  fixture::header(b, fv, wv);
  b.raw(std::vector<uint8_t>(more));
  return b.data();
}

// Gives most parts a value that can be told from a default. Only the first trigger settings are
// set, so the second show what the fixture writes by default. Four device strings are needed for
// the reader to take the first two as programs and the third as the configuration.
fixture::File4 full4() {
  fixture::File4 f;
  f.channels = {fixture::channel(false, {{10, true}, {20, false}}, 100), fixture::channel(true, {{5, false}}, 300)};
  f.ta = {.kind = 1, .channel = 1};
  f.markers = {{7, 15, 0}, {8, 12, 1}};
  f.measures = {{1, 7, 8, {{0, 4}}}};
  f.decoders = {{"C:\\s\\i2c.js", 1, {{"sda", "0", ""}}}};
  f.builders = {{"/b/clock.js", 0, {}}};
  f.patterns = {{"pat.js", 0, {}}};
  f.mode_byte = 1;
  f.strings = {fixture::program_blob({{{4}}}, 1), fixture::program_blob({{{0, 5}}}, 0), {1, 2, 3}, {}};
  f.ui.rows = {{2, 0, 0, "clk", true}};
  f.ui.view_scale = 0.25;
  f.ui.view_offset = -40;
  return f;
}

TEST(LegacyWorkspaceReader, Format4) {
  // The same content is written with each size width, and the reader must work out which it has
  // from the bytes alone.
  for (SizeWidth w : {SizeWidth::wide, SizeWidth::narrow}) {
    fixture::File4 f = full4();
    f.width = w;
    // Bytes after the interface state are not looked at, so they must not make the read fail.
    f.trailing = {1, 2, 3};
    auto r = read(fixture::write(f));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->device_key, "1004210012345");
    EXPECT_EQ(r->family_code, 4);
    EXPECT_EQ(r->model_code, 360);
    EXPECT_EQ(r->channel_count, 9u);
    ASSERT_EQ(r->stores.size(), 2u);
    EXPECT_EQ(r->stores[1]->snapshot().end_sample, 300);
    EXPECT_EQ(r->sample_rate, 100000000u);
    // The two channels end at 100 and 300, and the workspace takes the later end.
    EXPECT_EQ(r->end_sample, 300);
    EXPECT_EQ(r->trigger_settings_a.kind, 1);
    EXPECT_EQ(r->trigger_settings_b.kind, 99);
    EXPECT_EQ(r->markers.size(), 2u);
    EXPECT_EQ(r->measures.size(), 1u);
    ASSERT_EQ(r->decoders.size(), 1u);
    // The script was stored with a Windows path and the builder below with a slash path; both must
    // come back as bare file names.
    EXPECT_EQ(r->decoders[0].file_name, "i2c.js");
    EXPECT_EQ(r->builders, (std::vector<std::string>{"clock.js"}));
    EXPECT_EQ(r->pattern->file_name, "pat.js");
    EXPECT_TRUE(r->normal_mode);
    ASSERT_TRUE(r->trigger_a);
    EXPECT_EQ(r->trigger_a->kind, 1);
    ASSERT_TRUE(r->trigger_b);
    EXPECT_EQ(r->trigger_b->kind, 0);
    EXPECT_EQ(r->device_config, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(r->zvk_config);
    EXPECT_EQ(r->rows, (std::vector<LegacyRow>{{"clk", 0, true, 0}}));
    EXPECT_EQ(r->view_offset, -40);
    EXPECT_EQ(r->view_scale, 0.25);
  }
}

TEST(LegacyWorkspaceReader, DeviceStringsAndModes) {
  fixture::File4 f = full4();
  // Version 2 has no mode byte, so normal_mode stays false although full4 asks for a mode of 1.
  f.device_version = 2;
  // Three strings are one short of the layout with programs, so the first, {9, 9}, is the
  // configuration and the other two are ignored.
  f.strings = {{9, 9}, {8}, {7}};
  auto r = read(fixture::write(f));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_FALSE(r->normal_mode);
  EXPECT_FALSE(r->trigger_a);
  EXPECT_EQ(r->device_config, (std::vector<uint8_t>{9, 9}));
  f.strings = {{1}, {2}, {3}, {4}};  // programs that do not parse
  r = read(fixture::write(f));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->trigger_a);
  EXPECT_FALSE(r->trigger_b);
  // With four strings the configuration is the third, whether or not the programs before it parse.
  EXPECT_EQ(r->device_config, (std::vector<uint8_t>{3}));
}

// Without samples the record holds no stores, yet the rate and the end must equal those of a full
// read, since a file's summary is made from them.
TEST(LegacyWorkspaceReader, DescriptionSkipsSamples) {
  auto full = read(fixture::write(full4()), true);
  auto desc = read(fixture::write(full4()), false);
  ASSERT_TRUE(desc);
  EXPECT_TRUE(desc->stores.empty());
  EXPECT_EQ(desc->sample_rate, full->sample_rate);
  EXPECT_EQ(desc->end_sample, full->end_sample);
}

TEST(LegacyWorkspaceReader, HeaderRefusals) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string expected;
    LegacyErrorKind kind;
  };
  std::vector<uint8_t> swapped = header_then(4, 8);
  // The header magic starts at byte 12, after 8 bytes of file magic and 4 of file version. Words
  // are read with the high byte first, so these four bytes come out as 0xd0c0b0a0.
  swapped[12] = 0xD0;
  swapped[13] = 0xC0;
  swapped[14] = 0xB0;
  swapped[15] = 0xA0;
  const std::vector<Case> cases = {
      {"only the magic", header_then(4, 8), kEndOfFileText, LegacyErrorKind::end_of_file},
      {"not the magic", {'P', 'K', 3, 4, 0, 0, 0, 0, 0}, kNotWorkspaceText, LegacyErrorKind::invalid_input},
      {"short", {'Z', 'U'}, kEndOfFileText, LegacyErrorKind::end_of_file},
      {"version 1", header_then(1, 8), kTooOldText, LegacyErrorKind::invalid_input},
      {"version 2", header_then(2, 8), kTooOldText, LegacyErrorKind::invalid_input},
      {"version 0", header_then(0, 8), "file version 0", LegacyErrorKind::invalid_data},
      {"version -1", header_then(-1, 8), "file version -1", LegacyErrorKind::invalid_data},
      {"swapped magic", swapped, "workspace magic 0xd0c0b0a0", LegacyErrorKind::invalid_data},
      {"3 with 8", header_then(3, 8), "workspace version 8", LegacyErrorKind::invalid_data},
      {"4 with 7", header_then(4, 7), "workspace version 7", LegacyErrorKind::invalid_data},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = c.bytes;
    // Cuts the file to the 8 magic bytes, so the read of the file version is what meets the end.
    if (std::string(c.what) == "only the magic") b.resize(8);
    auto r = read(b);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text, c.expected) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
  }
}

TEST(LegacyWorkspaceReader, SizesThatFitNeitherWidth) {
  // Wide: the device identity text claims more than the file; the error is
  // that of the wide read.
  Bytes b;
  fixture::header(b, 4, 8);
  // The text reads whole when its size is taken as wide, so the error names the version that
  // follows it. Both trial reads reject version 9.
  b.u64(5).raw("abcde").u32(9).u64(0x44657601);
  EXPECT_EQ(error_of(b.data()), "device: unsupported version 9");
  Bytes m;
  fixture::header(m, 4, 8);
  // The version is a good one here, and the marker is off by one in its last digit, so the read
  // gets one step further before it stops.
  m.u64(1).raw("k").u32(3).u64(0x44657602);
  EXPECT_EQ(error_of(m.data()), "device: expected marker 0x44657601, found 0x44657602");
}

// The older layout's counterpart of full4. The first decoder has a setting with an empty id and
// the second has neither title nor settings, to cover what the reader drops and what it keeps. The
// second trigger program is left at the fixture's default.
fixture::File3 full3() {
  fixture::File3 f;
  f.markers = {{1, 1500, 1}, {2, 1600, 0}};
  f.measures = {{2, 1, 2, {{9, 5}}}};
  f.channels = {fixture::channel(false, {{1200, true}}, 3000)};
  f.start = 1000;
  f.config = {.state = 1, .edge = 2, .total = 2000, .levels = {2}, .sequence = 1};
  f.decoders = {{"I2C", {{"", "dropped", ""}, {"rate", "400", "400k"}}}, {"", {}}};
  f.builders = {"Clock"};
  f.program_a = fixture::zvk_program({{{4}}}, 1);
  f.program_a_none = false;
  f.ui.rows = {{1, 0, 0, "Channel 1", false}};
  return f;
}

TEST(LegacyWorkspaceReader, Format3) {
  auto r = read(fixture::write(full3()));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->device_key, "1004210054321");
  EXPECT_EQ(r->family_code, 4);
  EXPECT_EQ(r->model_code, 0);
  EXPECT_EQ(r->channel_count, 9u);
  // Marker samples come back as stored, although the capture starts at sample 1000.
  EXPECT_EQ(r->markers, (std::vector<LegacyMarker>{{1, 1500, 1}, {2, 1600, 0}}));
  EXPECT_EQ(r->measures, (std::vector<LegacyMeasure>{{{9}, 1, 2, 2, 5}}));
  ASSERT_EQ(r->stores.size(), 1u);
  EXPECT_EQ(r->end_sample, 2000);
  ASSERT_TRUE(r->zvk_config);
  EXPECT_EQ(r->zvk_config->state_edge, "dual");
  ASSERT_EQ(r->decoders.size(), 2u);
  // Decoders of this layout are known by title only, so the file name is empty. The second one's
  // empty title is still a title.
  EXPECT_EQ(r->decoders[0].title, "I2C");
  EXPECT_EQ(r->decoders[0].file_name, "");
  EXPECT_EQ(r->decoders[0].settings, (std::vector<LegacyScriptSetting>{{"rate", "400", "400k"}}));
  EXPECT_EQ(r->decoders[1].title, "");
  EXPECT_EQ(r->builders, (std::vector<std::string>{"Clock"}));
  ASSERT_TRUE(r->trigger_a);
  EXPECT_EQ(r->trigger_a->kind, 1);
  EXPECT_FALSE(r->trigger_b);  // an empty array does not parse
  // This layout's trigger settings are skipped, not kept, so the record shows its own defaults
  // here.
  EXPECT_EQ(r->trigger_settings_a.kind, 99);
  EXPECT_EQ(r->trigger_settings_a.channel, 255);
  EXPECT_TRUE(r->device_config.empty());
  EXPECT_FALSE(r->pattern);
  EXPECT_FALSE(r->normal_mode);
  EXPECT_EQ(r->rows, (std::vector<LegacyRow>{{"Channel 1", 0, false, 0}}));

  fixture::File3 none = full3();
  none.program_a_none = true;
  EXPECT_FALSE(read(fixture::write(none))->trigger_a);
}

TEST(LegacyWorkspaceReader, Format3Refusals) {
  struct Case {
    uint32_t kind;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{{2, kPellorinText}, {3, kOldCurlewText}, {5, kNoDeviceText},
                                         {0, kNoDeviceText}, {1, kNoDeviceText}}) {
    fixture::File3 f = full3();
    f.device_kind = c.kind;
    std::vector<uint8_t> b = fixture::write(f);
    // 20 bytes of header, 4 of device version, 8 of marker and 4 of kind make 36. The refusal must
    // come from these alone, ahead of any end-of-file error.
    b.resize(20 + 4 + 8 + 4);  // nothing after the kind is read
    auto r = read(b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.expected);
    EXPECT_EQ(r.error().kind, LegacyErrorKind::invalid_input);
  }
  fixture::File3 f = full3();
  f.start_marker = "zvkdevice-start";
  EXPECT_EQ(error_of(fixture::write(f)), "expected the marker ZVKDEVICE-START, found \"zvkdevice-start\"");
  f = full3();
  // Its values are thrown away, but its version is still checked, because its length must be known
  // to reach the decoders.
  f.second.version = 3;  // the second configuration is read to be dropped
  EXPECT_EQ(error_of(fixture::write(f)), "zvk configuration: unsupported version 3");
}

TEST(LegacyWorkspaceReader, EveryCutFails) {
  // However the file is cut short, it fails (never a crash), and each
  // layout reads whole only when whole.
  for (const std::vector<uint8_t>& whole : {fixture::write(full4()), fixture::write(full3())}) {
    ASSERT_TRUE(read(whole));
    // Tries every seventh length from 0, each shorter than the whole. Neither fixture sets
    // trailing bytes; a cut that lost only those would still read.
    for (size_t n = 0; n < whole.size(); n += 7) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
      EXPECT_FALSE(read(cut)) << n;
    }
  }
}

}  // namespace
}  // namespace quarvel::legacy
