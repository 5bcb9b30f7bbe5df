// Damaged, truncated, foreign and hostile files: the reader refuses them
// with the user's sentences, never indexes names that could reach outside
// a folder, and never lets a declared size decide what it allocates.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <fstream>

#include "core/log.h"
#include "project/archive/archive_reader.h"
#include "project/archive/le_bytes.h"
#include "project/archive/test_files.h"
#include "project/archive/trs_dump.h"
#include "project/archive/zip_writer.h"

namespace quarvel {
namespace {

using file_test::ScratchDir;
using file_test::within_memory;
using file_test::write_file;

// The bytes are the plain content: the writer compresses them as the options say and fills in the
// CRC and sizes, so a test that wants a wrong value has to patch the finished archive.
struct Entry {
  std::string name;
  zip::EntryOptions options;
  std::vector<uint8_t> bytes;
};

using file_test::bytes_of;

// Failures are recorded with EXPECT rather than ASSERT because ASSERT can only be used in a
// function returning void. After a failed write the test goes on with whatever the sink holds.
std::vector<uint8_t> archive(const std::vector<Entry>& entries) {
  MemorySink sink;
  zip::Writer w(sink);
  for (const auto& e : entries) EXPECT_TRUE(w.add_entry(e.name, e.options, e.bytes));
  EXPECT_TRUE(w.finish());
  return sink.data;
}

// Stored entries put their content into the archive byte for byte and, without the zip64 field,
// keep their sizes in the plain 32-bit header fields that some tests below overwrite.
const zip::EntryOptions kStored{zip::Method::stored, 0, false};
const std::string kManifest = R"({"format":"quarvel-workspace","format_version":1})";

// Offset of the central header of entry `k`.
size_t central_header(const std::vector<uint8_t>& zip, size_t k) {
  // Holds only for archives without a comment, where the end record is the last 22 bytes. The
  // offset of the directory is at byte 16 of that record.
  size_t eocd = zip.size() - zip::kEndOfCentralBytes;
  size_t at = le::get32(&zip[eocd + 16]);
  // A central header is 46 bytes plus name, extra field and comment, whose lengths are at bytes
  // 28, 30 and 32. One with a 13-byte name, a 20-byte extra field and no comment takes 79 bytes.
  // `k` is not checked, so it must be below the number of entries.
  for (size_t i = 0; i < k; ++i)
    at += zip::kCentralHeaderBytes + le::get16(&zip[at + 28]) + le::get16(&zip[at + 30]) + le::get16(&zip[at + 32]);
  return at;
}

Result<project::OpenedFile, std::string> open_bytes(const ScratchDir& dir, const std::vector<uint8_t>& bytes) {
  write_file(dir / "f.quarv", bytes);
  return project::open_workspace_file(dir / "f.quarv");
}

TEST(HostileArchive, FilesThatAreNoArchiveGetTheUsersSentences) {
  ScratchDir dir;
  auto valid = archive({{"manifest.json", zip::kJsonEntryOptions, bytes_of(kManifest)}});
  std::vector<uint8_t> no_directory{0x50, 0x4B, 0x03, 0x04, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<uint8_t> legacy = bytes_of("ZURIZUZ5 and whatever follows");
  // The 16 bytes of the local header case are fewer than the 22 of an end record. The archive cut
  // short loses its last 30 bytes, which are the whole end record and the 8 bytes before it, so no
  // directory can be found in either.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string text;  // "legacy" for a file handed to the legacy import
  } cases[] = {
      {"five bytes", {1, 2, 3, 4, 5}, "unexpected end of file"},
      {"a text file", bytes_of("line one\nline two\nline three\n"), std::string(project::kNotWorkspaceText)},
      {"a zip local header and no directory", no_directory, std::string(project::kDamagedText)},
      {"an archive cut short", std::vector<uint8_t>(valid.begin(), valid.end() - 30),
       std::string(project::kDamagedText)},
      {"an older file", legacy, "legacy"},
      {"a valid archive", valid, "ok"},
  };
  for (const auto& c : cases) {
    auto r = open_bytes(dir, c.bytes);
    std::string got = !r ? r.error() : r->legacy ? "legacy" : "ok";
    EXPECT_EQ(got, c.text) << c.what;
  }
  // A path that can't be opened keeps the system's own message, so the user isn't told that a file
  // which does not exist is damaged.
  auto missing = project::open_workspace_file(dir / "none.quarv");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// A FIFO would block the open (and the job's thread) until a writer came;
// a folder or a device is no file either: each is refused at once.
TEST(HostileArchive, WhatIsNoRegularFileIsRefusedAtOnce) {
  ScratchDir dir;
  // No process opens the writing end, so a plain blocking open for reading would hang here instead
  // of failing the test.
  ASSERT_EQ(::mkfifo((dir / "fifo.quarv").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.quarv");
  // The link leads to the FIFO, so the check has to look at what a link points to and not at the
  // link itself.
  std::filesystem::create_symlink(dir / "fifo.quarv", dir / "link.quarv");
  for (const char* name : {"fifo.quarv", "folder.quarv", "link.quarv"}) {
    auto r = project::open_workspace_file(dir / name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), project::kNotRegularText) << name;
  }
  // The device delivers bytes without end, so it has to be refused by its kind: reading it until
  // the end would not finish.
  auto dev = project::open_workspace_file("/dev/zero");
  ASSERT_FALSE(dev);
  EXPECT_EQ(dev.error(), project::kNotRegularText);
}

TEST(HostileArchive, NamesThatCouldReachOutsideAFolderAreNeverIndexed) {
  struct Case {
    std::string name;
    bool safe;
  } cases[] = {
      {"manifest.json", true}, {"trs/ch000.bin", true}, {"gen/ch1000.bin", true}, {"a..b", true},
      {"../evil.json", false}, {"trs/../../evil", false}, {"/etc/passwd", false}, {"C:evil", false},
      {"a\\..\\b", false}, {"trs//x", false}, {"./x", false}, {"trs/", false}, {"", false},
      {std::string("a\0b", 3), false}, {"a\nb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zip::is_safe_entry_name(c.name), c.safe) << c.name;

  ScratchDir dir;
  // The manifest is added once by hand and the loop adds only unsafe names, because a second
  // manifest.json would have the archive refused as a duplicate. The empty name is checked only
  // through the function above.
  std::vector<Entry> entries{{"manifest.json", kStored, bytes_of(kManifest)}};
  for (const auto& c : cases)
    if (!c.safe && !c.name.empty()) entries.push_back({c.name, kStored, bytes_of("x")});
  auto r = open_bytes(dir, archive(entries));
  ASSERT_TRUE(r) << r.error();
  // Ten entries with unsafe names went in beside the manifest. They are skipped one by one and do
  // not make the archive fail, so exactly one entry is left.
  ASSERT_EQ(r->archive->zip().entries().size(), 1u);
  EXPECT_TRUE(r->archive->has_entry("manifest.json"));
  EXPECT_FALSE(r->archive->has_entry("../evil.json"));
  EXPECT_FALSE(r->archive->has_entry("/etc/passwd"));
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "evil.json"));
}

TEST(HostileArchive, DuplicateNamesMakeTheArchiveDamaged) {
  ScratchDir dir;
  // Both entries are valid by themselves and differ in content. If the reader picked one, the
  // result would depend on which, so the whole archive is refused.
  auto r = open_bytes(dir, archive({{"manifest.json", kStored, bytes_of(kManifest)},
                                    {"manifest.json", kStored, bytes_of("{}")}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), project::kDamagedText);
}

TEST(HostileArchive, ABadCrcOrCorruptDataIsDamaged) {
  ScratchDir dir;
  auto dump = [] {
    MemorySink s;
    EXPECT_TRUE(TrsDump::write(file_test::clock_store(3000, 3)->snapshot(), s));
    return s.data;
  }();
  auto zip = archive({{"capture.json", zip::kJsonEntryOptions, bytes_of(R"({"sample_rate":5})")},
                      {"trs/ch000.bin", zip::kDumpEntryOptions, dump},
                      {"trs/ch001.bin", zip::kDumpEntryOptions, dump}});
  // capture.json: wrong CRC in the directory; ch000: wrong CRC; ch001: a
  // byte of its compressed data changed.
  zip[central_header(zip, 0) + 16] ^= 1;
  // Byte 16 of a central header starts the CRC-32. Flipping one bit is sure to make it differ from
  // the CRC of the content, while sizes and offsets stay valid, so the archive still opens and the
  // error shows only when the entry has been read to its end.
  zip[central_header(zip, 1) + 16] ^= 1;
  auto ch1 = zip::Reader::open(  // find ch001's data in a clean copy
      [&] { write_file(dir / "clean", zip); return dir / "clean"; }());
  ASSERT_TRUE(ch1);
  const auto* e = ch1->find("trs/ch001.bin");
  // The data begins after the 30-byte local header, the 13-byte name and a 20-byte zip64 field (4
  // bytes of id and length, two sizes of 8), so 63 bytes after the header's start. Half the
  // compressed size further on is the middle of the compressed data, away from its first bytes.
  zip[e->local_header_offset + 30 + e->name.size() + 20 + e->compressed_size / 2] ^= 0x55;

  auto r = open_bytes(dir, zip);
  ASSERT_TRUE(r) << r.error();
  const auto& a = *r->archive;
  auto text = a.read_text_entry("capture.json");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), project::kDamagedText);
  EXPECT_EQ(a.read_dump_entry("trs/ch000.bin").error(), project::kDamagedText);
  EXPECT_EQ(a.read_dump_entry("trs/ch001.bin").error(), project::kDamagedText);

  // Going past the archive layer shows the zip reader's own message, which read_text_entry
  // replaces with the user's sentence. The 17 bytes of content come out first; the next read finds
  // the declared size reached, gets no further byte and only then compares the CRC.
  auto reader = a.zip().open_entry(*a.zip().find("capture.json"));
  ASSERT_TRUE(reader);
  auto all = reader->read_all(1 << 20);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message, "CRC-32 mismatch");
}

TEST(HostileArchive, TextThatIsNotUtf8IsDamaged) {
  ScratchDir dir;
  // 0xC3 opens a two-byte UTF-8 sequence and needs a byte from 0x80 to 0xBF after it, which 0x28
  // is not. The second entry has 0xC3 0xBC, a valid pair, and shows that bytes above 0x7F are not
  // refused as such.
  auto r = open_bytes(dir, archive({{"ui_state.json", zip::kJsonEntryOptions, {'{', 0xC3, 0x28, '}'}},
                                    {"capture.json", zip::kJsonEntryOptions, bytes_of("{\"s\":\"\xC3\xBC\"}")}}));
  // The encoding is checked when an entry is read, not on opening, so one bad text leaves the
  // others readable.
  ASSERT_TRUE(r) << r.error();
  auto ui = r->archive->read_text_entry("ui_state.json");
  ASSERT_FALSE(ui);
  EXPECT_EQ(ui.error(), project::kDamagedText);
  EXPECT_EQ(**r->archive->read_text_entry("capture.json"), "{\"s\":\"\xC3\xBC\"}");
}

TEST(HostileArchive, UnusableEntriesCountAsAbsent) {
  ScratchDir dir;
  auto zip = archive({{"capture.json", kStored, bytes_of("{}")}, {"ui_state.json", kStored, bytes_of("{}")}});
  // This writes four bytes: the method at 10 becomes 12, and the time at 12 becomes zero, which is
  // the midnight value that entries carry anyway.
  le::store32(&zip[central_header(zip, 0) + 10], 12);  // bzip2, which we do not read
  // Byte 42 of the central header holds the offset of the local header, so this is the first byte
  // of its signature. Opening the archive reads no local headers, and the damage is noticed only
  // when the entry is opened.
  auto& local = zip[le::get32(&zip[central_header(zip, 1) + 42])];
  (&local)[0] = 'X';  // no local header signature
  auto r = open_bytes(dir, zip);
  ASSERT_TRUE(r) << r.error();
  // The outer result must be a success holding an empty optional: an entry that open_entry refuses
  // is reported as missing, unlike one whose data turns out to be damaged.
  EXPECT_EQ(*r->archive->read_text_entry("capture.json"), std::nullopt);
  EXPECT_EQ(*r->archive->read_text_entry("ui_state.json"), std::nullopt);
}

TEST(HostileArchive, DeclaredSizesBeyondTheFileAreRefused) {
  ScratchDir dir;
  auto base = archive({{"capture.json", kStored, bytes_of("{}")}});
  struct Case {
    const char* what;
    size_t offset;  // from the end record
    uint32_t value;
  } cases[] = {
      {"entry count beyond the directory", 8, 0xFFFE'FFFE},  // both counts 0xFFFE
      {"directory larger than the file", 12, 0x7FFF'0000},
      {"directory beyond the file", 16, 0x7FFF'0000},
  };
  // Each value stays below the all-ones mark that would send the reader to the zip64 records, so
  // the plain checks are what is tested. Both counts are set alike, as unequal ones would be
  // refused as a multi-disk archive: 65534 headers of at least 46 bytes can't fit this directory.
  for (const auto& c : cases) {
    auto zip = base;
    le::store32(&zip[zip.size() - zip::kEndOfCentralBytes + c.offset], c.value);
    auto r = open_bytes(dir, zip);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), project::kDamagedText) << c.what;
  }
  // An entry claiming more data than lies before the directory.
  auto zip = base;
  // Byte 20 is the compressed size. The reader compares it with the room between the local header
  // and the directory while indexing, so the open itself fails, before anyone asks for the entry.
  le::store32(&zip[central_header(zip, 0) + 20], 0x7000'0000);
  EXPECT_FALSE(open_bytes(dir, zip));
}

TEST(HostileArchive, ASmallFileNeverAllocatesWhatItDeclares) {
  ScratchDir dir;
  // A dump declaring 500,000,000 chunks, the first of 4 GiB - 1 bytes.
  std::vector<uint8_t> lying_dump{'T', 'R', 'S', '1', 0};
  // The fields up to the first chunk's length take 29 bytes and the whole dump is 1000 bytes long,
  // so a reader that reserved memory by the chunk count or the chunk length would fail the budget
  // below.
  le::put64(lying_dump, 1000);
  le::put32(lying_dump, 500'000'000);
  le::put64(lying_dump, 0);
  le::put32(lying_dump, 0xFFFF'FFFF);
  lying_dump.resize(1000, 0);
  // 64 MiB of zeros in a few KiB, as a JSON entry and as a dump.
  std::vector<uint8_t> zeros(64 << 20, 0);
  std::vector<uint8_t> bomb(ZSTD_compressBound(zeros.size()));
  // The buffer starts at the worst-case size and is then cut to the length that ZSTD_compress
  // returns.
  bomb.resize(ZSTD_compress(bomb.data(), bomb.size(), zeros.data(), zeros.size(), 1));
  zeros = {};
  std::vector<uint8_t> bomb_dump{'T', 'R', 'S', '1', 0};
  le::put64(bomb_dump, 0);
  le::put32(bomb_dump, 1);
  le::put64(bomb_dump, 0);
  le::put32(bomb_dump, 0xFFFF'FFFF);
  ASSERT_LT(bomb.size(), 64u * 1024);

  auto zip = archive({{"trs/ch000.bin", zip::kDumpEntryOptions, lying_dump},
                      {"capture.json", zip::kJsonEntryOptions, bytes_of("{}")}});
  // Declare 2^60 bytes for both entries.
  le::store64(&zip[central_header(zip, 0) + zip::kCentralHeaderBytes + 13 + 4], uint64_t{1} << 60);
  write_file(dir / "lying.quarv", zip);
  // Entries written by hand: a Zstandard frame stored as it is.
  auto hand = [&](const std::string& name, const std::vector<uint8_t>& frame, uint64_t size, uint32_t crc) {
    // The writer would compress its input again, while here the frames must be the compressed data
    // as they are. Both 32-bit sizes are all ones, which makes the reader take the real ones from
    // the zip64 field, uncompressed first. The local header is at offset 0, so the field holds no
    // offset and is 4 + 16 = 20 bytes long.
    std::vector<uint8_t> z;
    le::put32(z, zip::kLocalHeaderSig);
    le::put16(z, 45); le::put16(z, 0); le::put16(z, 93); le::put16(z, 0); le::put16(z, 0x21);
    le::put32(z, crc); le::put32(z, 0xFFFFFFFF); le::put32(z, 0xFFFFFFFF);
    le::put16(z, static_cast<uint16_t>(name.size())); le::put16(z, 20);
    z.insert(z.end(), name.begin(), name.end());
    le::put16(z, 1); le::put16(z, 16); le::put64(z, size); le::put64(z, frame.size());
    z.insert(z.end(), frame.begin(), frame.end());
    size_t cd = z.size();
    le::put32(z, zip::kCentralHeaderSig);
    le::put16(z, zip::kMadeByUnix); le::put16(z, 45); le::put16(z, 0); le::put16(z, 93);
    le::put16(z, 0); le::put16(z, 0x21); le::put32(z, crc); le::put32(z, 0xFFFFFFFF); le::put32(z, 0xFFFFFFFF);
    le::put16(z, static_cast<uint16_t>(name.size())); le::put16(z, 20); le::put16(z, 0); le::put16(z, 0);
    le::put16(z, 0); le::put32(z, zip::kExternalAttrs0644); le::put32(z, 0);
    z.insert(z.end(), name.begin(), name.end());
    le::put16(z, 1); le::put16(z, 16); le::put64(z, size); le::put64(z, frame.size());
    size_t cd_size = z.size() - cd;
    le::put32(z, zip::kEndOfCentralSig); le::put16(z, 0); le::put16(z, 0); le::put16(z, 1); le::put16(z, 1);
    le::put32(z, static_cast<uint32_t>(cd_size)); le::put32(z, static_cast<uint32_t>(cd)); le::put16(z, 0);
    return z;
  };
  // The dump bomb: a dump header, then zeros (as one stored chunk's bytes).
  std::vector<uint8_t> dump_frame(ZSTD_compressBound(bomb_dump.size()) + bomb.size());
  dump_frame.resize(ZSTD_compress(dump_frame.data(), dump_frame.size(), bomb_dump.data(), bomb_dump.size(), 3));
  // Frames that follow each other decompress to one run of bytes, so the 29 bytes of dump header
  // are followed directly by 64 MiB of zeros.
  dump_frame.insert(dump_frame.end(), bomb.begin(), bomb.end());  // two frames: header, then the zeros
  // The JSON entry declares its true 64 MiB, so the size is no lie and it is the reader's own
  // limit that has to hold. The dump entry declares 2^40 bytes, far more than its frames yield.
  write_file(dir / "json-bomb.quarv", hand("capture.json", bomb, 64 << 20, 0));
  write_file(dir / "dump-bomb.quarv", hand("trs/ch000.bin", dump_frame, uint64_t{1} << 40, 0));

  // True means the file opened and the entry was then refused as damaged, all within 24 MiB. A
  // file that fails to open gives false, so a mistake in the hand-written headers can't pass for
  // the expected refusal.
  auto check = [&](const char* file, bool dump) {
    return within_memory(24u << 20, [&] {
      auto r = project::open_workspace_file(dir / file);
      if (!r) return false;
      if (dump) {
        auto d = r->archive->read_dump_entry("trs/ch000.bin");
        return !d && d.error() == project::kDamagedText;
      }
      auto t = r->archive->read_text_entry("capture.json");
      return !t && t.error() == project::kDamagedText;
    });
  };
  {  // In this process first (which also starts the logger before any fork).
    auto r = project::open_workspace_file(dir / "dump-bomb.quarv");
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->archive->read_dump_entry("trs/ch000.bin"));
  }
  EXPECT_TRUE(check("lying.quarv", true));
  EXPECT_TRUE(check("json-bomb.quarv", false));
  EXPECT_TRUE(check("dump-bomb.quarv", true));
  // The budget is real: the same child fails when asked for more.
  EXPECT_FALSE(within_memory(24u << 20, [] { return std::vector<uint8_t>(64u << 20, 1).back() == 1; }));
}

TEST(HostileArchive, ADeflatedDumpBombIsRefusedWithinASmallBudget) {
  ScratchDir dir;
  // One chunk declared 4 GiB - 1 bytes long, of which 64 MiB of zeros follow:
  // entries that never move forward, for a short and for a long capture.
  for (uint64_t end : {uint64_t{1000}, uint64_t{1} << 40}) {
    std::vector<uint8_t> bomb{'T', 'R', 'S', '1', 0};
    le::put64(bomb, end);
    le::put32(bomb, 1);
    le::put64(bomb, 0);
    le::put32(bomb, 0xFFFF'FFFF);
    bomb.resize(bomb.size() + (64u << 20), 0);
    const std::string name = "deflate-" + std::to_string(end) + ".quarv";
    write_file(dir / name, archive({{"trs/ch000.bin", zip::EntryOptions{zip::Method::deflate, 9, true}, bomb}}));
    bomb = {};
    // Shows that the file really is small: deflate shrinks the 64 MiB of zeros about a
    // thousandfold, to some 65 KiB.
    EXPECT_LT(std::filesystem::file_size(dir / name), 256u * 1024) << end;
    EXPECT_TRUE(within_memory(24u << 20, [&] {
      auto r = project::open_workspace_file(dir / name);
      if (!r) return false;
      auto d = r->archive->read_dump_entry("trs/ch000.bin");
      return !d && d.error() == project::kDamagedText;
    })) << end;
  }
}

TEST(HostileArchive, ADeflatedRunOfOneByteExpandsNoFurtherThanDeflateReachesForOurDumps) {
  // Stored size times the bound: past it the entry is damaged, whatever the dump says.
  ScratchDir dir;
  // The dump declares no chunks, and the writer records the true size and CRC of all its bytes.
  // Neither the length check nor the CRC check can therefore be what refuses this entry.
  std::vector<uint8_t> run{'T', 'R', 'S', '1', 0};
  le::put64(run, 0);
  le::put32(run, 0);
  run.resize(run.size() + (64u << 20), 0);  // ignored trailing bytes, 1000:1 under deflate
  write_file(dir / "run.quarv", archive({{"trs/ch000.bin", zip::EntryOptions{zip::Method::deflate, 9, true}, run}}));
  auto r = project::open_workspace_file(dir / "run.quarv");
  ASSERT_TRUE(r) << r.error();
  auto d = r->archive->read_dump_entry("trs/ch000.bin");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), project::kDamagedText);
}

}  // namespace
}  // namespace quarvel
