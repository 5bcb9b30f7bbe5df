// Archives written by our zip writer, read back by our reader and by
// independent tools (bsdtar, Python's zipfile, the zstd program).
#include <gtest/gtest.h>

#include <fstream>

#include "project/archive/archive_names.h"
#include "project/archive/archive_reader.h"
#include "project/archive/archive_writer.h"
#include "project/archive/file_sink.h"
#include "project/archive/zip_writer.h"
#include "project/archive/json_layout.h"
#include "project/archive/le_bytes.h"
#include "project/archive/test_files.h"
#include "project/archive/trs_dump.h"

namespace quarvel {
namespace {

using file_test::read_file;
using file_test::run;
using file_test::ScratchDir;

// The bytes a dump entry must unpack to, made without any archive. EXPECT is used because ASSERT
// cannot return from a function that has a result.
std::vector<uint8_t> dump_bytes(const TrsSnapshot& s) {
  MemorySink sink;
  EXPECT_TRUE(TrsDump::write(s, sink));
  return sink.data;
}

// A failed ASSERT leaves only this function, and the calling test goes on. The chunk counts are
// asserted before the loop because it indexes both snapshots by the same i.
void expect_same_store(const TrsSnapshot& a, const TrsSnapshot& b) {
  EXPECT_EQ(a.end_sample, b.end_sample);
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(a.transitions, b.transitions);
  ASSERT_EQ(a.chunk_count(), b.chunk_count());
  for (size_t i = 0; i < a.chunk_count(); ++i) {
    EXPECT_EQ(a.chunk(i).first_sample, b.chunk(i).first_sample);
    EXPECT_EQ(a.chunk(i).last_sample, b.chunk(i).last_sample);
    EXPECT_EQ(a.chunk(i).count, b.chunk(i).count);
    EXPECT_EQ(a.index(i).first_transition, b.index(i).first_transition);
    ASSERT_TRUE(std::ranges::equal(a.chunk(i).bytes(), b.chunk(i).bytes()));
  }
}

// The content of one archive with all three kinds of entry: JSON that is laid out on writing, text
// kept as it is, and dumps. The tests compare what they read back with these fields.
struct Sample {
  std::string manifest = R"({"format":"quarvel-workspace","format_version":1,"app_version":"6.0.19"})";
  std::string capture = R"({"sample_rate":1000000,"total_samples":4000,"request":{"channels":[1,2],"x":null}})";
  // The trailing words make this invalid as JSON, so it can only come back unchanged if the entry
  // is stored without being parsed or laid out.
  std::string ui_state = "{\"tabs\":[1, 2]}\n  not re-indented";
  // The position in this list becomes the number in the entry name, while a generator entry brings
  // its own: channel 3 below ends up as gen/ch003.bin.
  std::vector<TrsSnapshot> capture_stores;
  std::vector<ChannelData> generator;

  Sample() {
    // The stores are temporaries that end with their statements; the snapshots stay and are read
    // later by the tests.
    capture_stores.push_back(file_test::clock_store(20000, 3)->snapshot());
    capture_stores.push_back(TrsStore::create()->snapshot());  // an empty channel still gets its dump
    capture_stores.push_back(file_test::clock_store(50, 100'000'000'000ull)->snapshot());
    generator.push_back({3, file_test::clock_store(10, 7)->snapshot()});
  }

  // The order of the calls is the order of the entries in the archive, which a test below
  // compares. A failed ASSERT here ends save() but not the test that called it.
  void save(const std::filesystem::path& target) const {
    auto w = project::ArchiveWriter::replacing(target);
    ASSERT_TRUE(w) << w.error().text;
    ASSERT_TRUE(w->write_json_entry(project::kManifestEntry, manifest));
    ASSERT_TRUE(w->write_json_entry(project::kCaptureEntry, capture));
    ASSERT_TRUE(w->write_text_entry(project::kUiStateEntry, ui_state));
    ASSERT_TRUE(w->write_dumps(capture_stores, generator, {}));
    auto c = w->commit();
    ASSERT_TRUE(c) << c.error().text;
  }
};

TEST(ZipContainer, OurReaderGetsBackEveryEntry) {
  ScratchDir dir;
  Sample s;
  s.save(dir / "a.quarv");
  // After a commit the temporary name must be gone, leaving just the target.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.quarv.tmp"));

  auto opened = project::open_workspace_file(dir / "a.quarv");
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_FALSE(opened->legacy);
  const auto& a = *opened->archive;
  std::vector<std::string> names;
  for (const auto& e : a.zip().entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "capture.json", "ui_state.json", "trs/ch000.bin",
                                             "trs/ch001.bin", "trs/ch002.bin", "gen/ch003.bin"}));

  auto capture = a.read_text_entry("capture.json");
  // Two levels are checked: the outer one says whether reading worked, the inner one whether the
  // entry exists.
  ASSERT_TRUE(capture && *capture);
  EXPECT_EQ(**capture, project::layout_json(s.capture));
  // The literal pins the layout itself; the comparison above would still pass if layout_json and
  // the writer changed together.
  EXPECT_EQ(**capture,
            "{\n  \"sample_rate\": 1000000,\n  \"total_samples\": 4000,\n  \"request\": {\n    \"channels\": [\n"
            "      1,\n      2\n    ],\n    \"x\": null\n  }\n}");
  EXPECT_EQ(**a.read_text_entry("ui_state.json"), s.ui_state);
  // A name that is not in the archive is no error: the result holds a value, and that value is
  // empty.
  EXPECT_FALSE(*a.read_text_entry("decoders.json"));

  for (size_t i = 0; i < s.capture_stores.size(); ++i) {
    auto store = a.read_dump_entry(project::capture_dump_name(i));
    ASSERT_TRUE(store && *store) << i;
    expect_same_store((**store)->snapshot(), s.capture_stores[i]);
  }
  auto gen = a.read_dump_entry("gen/ch003.bin");
  ASSERT_TRUE(gen && *gen);
  expect_same_store((**gen)->snapshot(), s.generator[0].snapshot);
  // Channel 3 exists only under gen/. The capture dumps end at number 2, so the two folders must
  // not be mixed up.
  EXPECT_FALSE(*a.read_dump_entry("trs/ch003.bin"));
}

TEST(ZipContainer, SavingTheSameContentTwiceGivesTheSameBytes) {
  ScratchDir dir;
  Sample s;
  s.save(dir / "a.quarv");
  s.save(dir / "b.quarv");
  s.save(dir / "a.quarv");  // over an existing file
  // Besides repeatability this covers replacement, since a.quarv was written a second time over
  // its first version. Anything taken from the clock or left from the old file would show here.
  EXPECT_EQ(read_file(dir / "a.quarv"), read_file(dir / "b.quarv"));
}

TEST(ZipContainer, HeadersCarryFixedTimesModesAndZip64ForDumps) {
  ScratchDir dir;
  Sample s;
  s.save(dir / "a.quarv");
  auto bytes = read_file(dir / "a.quarv");
  auto zip = zip::Reader::open(dir / "a.quarv");
  ASSERT_TRUE(zip);
  for (const auto& e : zip->entries()) {
    // The checks read the raw local header, because the reader's own entry list would not show a
    // wrong field there.
    const uint8_t* h = bytes.data() + e.local_header_offset;
    ASSERT_EQ(le::get32(h), zip::kLocalHeaderSig);
    EXPECT_EQ(le::get16(h + 10), 0x0000) << e.name;  // time
    // The DOS date packs years since 1980, month and day: 0 << 9 | 1 << 5 | 1 = 0x21.
    EXPECT_EQ(le::get16(h + 12), 0x0021) << e.name;  // date 1980-01-01
    const bool dump = e.name.ends_with(".bin");
    // Method 93 is Zstandard and 8 is deflate. The version needed to extract follows from the
    // entry: 4.5 for zip64, 2.0 for plain deflate.
    EXPECT_EQ(le::get16(h + 8), dump ? 93 : 8) << e.name;
    EXPECT_EQ(le::get16(h + 4), dump ? 45 : 20) << e.name;
    // Two bytes of id, two of length and two sizes of eight bytes each make 20.
    EXPECT_EQ(le::get16(h + 28), dump ? 20 : 0) << e.name;  // zip64 extra in the local header
    if (dump) {
      // All ones in the 32-bit size field sends a reader to the zip64 extra for the real value,
      // even though these dumps are small.
      EXPECT_EQ(le::get32(h + 18), 0xFFFFFFFFu);
      // The extra field follows the 30 fixed bytes and the name. In it the uncompressed size comes
      // before the compressed one.
      const uint8_t* x = h + 30 + e.name.size();
      EXPECT_EQ(le::get16(x), 1);
      EXPECT_EQ(le::get64(x + 4), e.uncompressed_size);
      EXPECT_EQ(le::get64(x + 12), e.compressed_size);
    }
  }
  auto listing = run("bsdtar -tvf '" + (dir / "a.quarv").string() + "'");
  size_t lines = 0;
  for (size_t at = 0; (at = listing.find('\n', at)) != std::string::npos; ++at) ++lines;
  // Three JSON or text entries, three capture dumps and one generator dump.
  EXPECT_EQ(lines, 7u) << listing;
  size_t modes = 0, dates = 0;
  // Stepping at by one after each hit keeps find from returning the same match forever.
  for (size_t at = 0; (at = listing.find("-rw-r--r--", at)) != std::string::npos; ++at) ++modes;
  for (size_t at = 0; (at = listing.find("Jan  1  1980", at)) != std::string::npos; ++at) ++dates;
  EXPECT_EQ(modes, 7u) << listing;
  EXPECT_EQ(dates, 7u) << listing;
}

TEST(ZipContainer, BsdtarExtractsEveryEntryDumpsIncluded) {
  ScratchDir dir;
  Sample s;
  s.save(dir / "a.quarv");
  // bsdtar changes into this directory before it extracts, so it has to exist first.
  std::filesystem::create_directory(dir / "out");
  // Starts at a value that is not success, so the check below passes only if run stores a 0.
  int status = -1;
  run("bsdtar -xf '" + (dir / "a.quarv").string() + "' -C '" + (dir / "out").string() + "' 2>&1", &status);
  ASSERT_EQ(status, 0);
  auto text = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  EXPECT_EQ(text(read_file(dir / "out/capture.json")), project::layout_json(s.capture));
  EXPECT_EQ(text(read_file(dir / "out/ui_state.json")), s.ui_state);
  for (size_t i = 0; i < s.capture_stores.size(); ++i)
    EXPECT_EQ(read_file(dir / ("out/" + project::capture_dump_name(i))), dump_bytes(s.capture_stores[i])) << i;
  // The extracted file is compared with a dump written directly from the snapshot, so neither our
  // zip reader nor our dump reader takes part.
  EXPECT_EQ(read_file(dir / "out/gen/ch003.bin"), dump_bytes(s.generator[0].snapshot));
}

TEST(ZipContainer, PythonListsAndZstdDecompressesTheDumps) {
  ScratchDir dir;
  Sample s;
  s.save(dir / "a.quarv");
  int status = -1;
  // Listing needs just the central directory, so it works for the Zstandard entries without
  // decompressing them.
  auto listing = run("/usr/bin/python3 -m zipfile -l '" + (dir / "a.quarv").string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("trs/ch002.bin"), std::string::npos) << listing;
  EXPECT_NE(listing.find("1980-01-01 00:00:00"), std::string::npos) << listing;
  // Python can decompress the JSON entries itself.
  auto json = run("/usr/bin/python3 -c \"import zipfile,sys; sys.stdout.write(zipfile.ZipFile(sys.argv[1])"
                  ".read('capture.json').decode())\" '" + (dir / "a.quarv").string() + "'");
  EXPECT_EQ(json, project::layout_json(s.capture));

  // The raw data of a dump entry is a Zstandard frame the zstd program reads.
  auto bytes = read_file(dir / "a.quarv");
  auto zip = zip::Reader::open(dir / "a.quarv");
  const auto* e = zip->find("trs/ch000.bin");
  ASSERT_NE(e, nullptr);
  const uint8_t* h = bytes.data() + e->local_header_offset;
  // The name length is at offset 26 and the extra length at 28. For trs/ch000.bin the data starts
  // 30 + 13 + 20 = 63 bytes after the header. The lengths come from the local header because the
  // central directory may hold an extra field of another size.
  size_t data = e->local_header_offset + 30 + le::get16(h + 26) + le::get16(h + 28);
  file_test::write_file(dir / "raw.zst", std::vector<uint8_t>(bytes.begin() + data,
                                                              bytes.begin() + data + e->compressed_size));
  run("zstd -q -d -f '" + (dir / "raw.zst").string() + "' -o '" + (dir / "raw").string() + "'", &status);
  ASSERT_EQ(status, 0);
  // This ties the whole chain together: the compressed bytes in the archive are one complete
  // stream that gives exactly the dump.
  EXPECT_EQ(read_file(dir / "raw"), dump_bytes(s.capture_stores[0]));
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

TEST(ZipContainer, ManyEntriesTakeTheZip64EndRecords) {
  ScratchDir dir;
  {
    auto sink = FileSink::create_new(dir / "many.zip");
    ASSERT_TRUE(sink);
    zip::Writer w(*sink);
    const uint8_t byte = 'x';
    // The classic end record counts entries in 16 bits, at most 65535, so 70000 cannot be
    // expressed without the zip64 records.
    for (int i = 0; i < 70000; ++i)
      ASSERT_TRUE(w.add_entry("e/" + std::to_string(i), {zip::Method::stored, 0, false}, {&byte, 1}));
    // The central directory is written here, after the last entry, so finish has to come before
    // the sink is closed.
    ASSERT_TRUE(w.finish());
    ASSERT_TRUE(sink->close());
  }
  auto zip = zip::Reader::open(dir / "many.zip");
  ASSERT_TRUE(zip) << zip.error().message;
  EXPECT_EQ(zip->entries().size(), 70000u);
  // The last entry is the one that a count cut to 16 bits would lose: 70000 - 65536 = 4464 entries
  // would remain.
  auto e = zip->open_entry(*zip->find("e/69999"));
  ASSERT_TRUE(e);
  EXPECT_EQ(*e->read_all(10), "x");
  auto count = run("bsdtar -tf '" + (dir / "many.zip").string() + "' | wc -l");
  // stoi skips the blanks that some versions of wc put before the number and stops at the newline.
  EXPECT_EQ(std::stoi(count), 70000);
}

TEST(ZipContainer, ReadsArchivesOtherToolsWrote) {
  ScratchDir dir;
  // Written to a pipe, so Python streams it with data descriptors.
  int status = -1;
  run("/usr/bin/python3 -c \"import zipfile,sys\n"
      "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.writestr('capture.json', '{\\\"a\\\": 1}' * 1000)\n"
      "  z.writestr('ui_state.json', 'kept')\n\" > '" + (dir / "py.quarv").string() + "'", &status);
  ASSERT_EQ(status, 0);
  // The archive has no manifest entry and must open all the same.
  auto opened = project::open_workspace_file(dir / "py.quarv");
  ASSERT_TRUE(opened) << opened.error();
  auto capture = opened->archive->read_text_entry("capture.json");
  ASSERT_TRUE(capture && *capture);
  // The text {"a": 1} has 8 characters and is repeated 1000 times.
  EXPECT_EQ((*capture)->size(), 8000u);
  EXPECT_EQ(**opened->archive->read_text_entry("ui_state.json"), "kept");
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

// Bytes that a writer believes start at `base`.
class ShiftedSink : public RewritableSink {
 public:
  // Lets the writer record offsets beyond 4 GiB while only the real bytes are kept in memory.
  explicit ShiftedSink(uint64_t base) : base_(base) {}
  Result<void, IoError> write(std::span<const uint8_t> b) override { return mem.write(b); }
  uint64_t position() const override { return base_ + mem.position(); }
  // Undoes the shift made by position(). The offset must not be below base_, or the unsigned
  // subtraction would wrap around.
  Result<void, IoError> rewrite(uint64_t at, std::span<const uint8_t> b) override { return mem.rewrite(at - base_, b); }
  MemorySink mem;

 private:
  uint64_t base_;
};

TEST(ZipContainer, EntriesBeyondFourGibibytesTakeZip64Offsets) {
  ScratchDir dir;
  // 5 GiB is 5,368,709,120, above the 4,294,967,295 that a 32-bit offset can hold, so even the
  // first entry needs the wide form.
  const uint64_t base = uint64_t{5} << 30;
  ShiftedSink sink(base);
  zip::Writer w(sink);
  const std::string text = R"({"far":"away"})";
  ASSERT_TRUE(w.add_entry("capture.json", zip::kJsonEntryOptions,
                          {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  MemorySink dump;
  ASSERT_TRUE(TrsDump::write(file_test::clock_store(1000, 9)->snapshot(), dump));
  ASSERT_TRUE(w.add_entry("trs/ch000.bin", zip::kDumpEntryOptions, dump.data));
  ASSERT_TRUE(w.finish());
  {  // a sparse file: nothing before `base`
    // Seeking to base before writing puts every byte at the position the writer was told, so the
    // recorded offsets are true in this file. The block closes the stream before the archive is
    // opened.
    std::fstream f(dir / "far.quarv", std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(base));
    f.write(reinterpret_cast<const char*>(sink.mem.data.data()), static_cast<std::streamsize>(sink.mem.data.size()));
  }
  auto opened = project::open_workspace_file(dir / "far.quarv");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_GT(opened->archive->zip().find("capture.json")->local_header_offset, 0xFFFFFFFFu);
  // The text comes back as written, without the layout seen in the first test, because add_entry
  // was called directly and not through write_json_entry.
  EXPECT_EQ(**opened->archive->read_text_entry("capture.json"), text);
  auto d = opened->archive->read_dump_entry("trs/ch000.bin");
  ASSERT_TRUE(d && *d);
  EXPECT_EQ((**d)->snapshot().transitions, 1001u);  // the initial level counts as one
  auto listing = run("bsdtar -tf '" + (dir / "far.quarv").string() + "'");
  // A second reader has to find both entries through the same wide offsets, in the order they were
  // added.
  EXPECT_EQ(listing, "capture.json\ntrs/ch000.bin\n");
}

}  // namespace
}  // namespace quarvel
