// Transition dumps: the byte layout, the round trip, and what the reader
// refuses.
#include <gtest/gtest.h>

#include "trs/entry.h"
#include "project/archive/le_bytes.h"
#include "project/archive/test_files.h"
#include "project/archive/trs_dump.h"

namespace quarvel {
namespace {

// A dump built by hand: header, then (first sample, bytes) per chunk.
std::vector<uint8_t> dump(uint8_t level, uint64_t end, uint32_t count,
                          const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& chunks) {
  std::vector<uint8_t> out{'T', 'R', 'S', '1', level};
  le::put64(out, end);
  // The count is written as given and not taken from chunks.size(), so a test can declare
  // 500,000,000 chunks and supply none.
  le::put32(out, count);
  for (const auto& [first, bytes] : chunks) {
    le::put64(out, first);
    // The length does match the bytes given, so a test that wants a chunk cut short has to remove
    // bytes from the finished dump.
    le::put32(out, static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// The reader copies the bytes out of its source, so the returned store does not depend on src,
// which ends with this function.
Result<TrsStoreRef, IoError> read(const std::vector<uint8_t>& bytes) {
  MemorySource src(bytes);
  return TrsDump::read(src);
}

// Folds both outcomes into one string, "ok" or the error's message, so a table of cases can
// compare a single value and show what came instead.
std::string read_error(const std::vector<uint8_t>& bytes) {
  auto r = read(bytes);
  return r ? "ok" : r.error().message;
}

TEST(TrsDump, EmptyStoreIsSeventeenBytesAndReadsBack) {
  MemorySink sink;
  ASSERT_TRUE(TrsDump::write(TrsStore::create()->snapshot(), sink));
  EXPECT_EQ(sink.data, dump(0, 0, 0, {}));
  // A dump without chunks still carries a level and an end sample, and both have to survive
  // although no transition backs them.
  auto s = read(dump(1, 1234, 0, {}));
  ASSERT_TRUE(s);
  auto snap = (*s)->snapshot();
  EXPECT_EQ(snap.end_sample, 1234);
  EXPECT_TRUE(snap.level);
  EXPECT_EQ(snap.transitions, 0u);
  EXPECT_EQ((*s)->version(), 1u);
}

TEST(TrsDump, WrittenStoresReadBackChunkForChunk) {
  for (auto store : {file_test::clock_store(5000, 1), file_test::clock_store(3000, 5000),
                     file_test::clock_store(40, uint64_t{1} << 40, 77)}) {
    auto snap = store->snapshot();
    MemorySink sink;
    ASSERT_TRUE(TrsDump::write(snap, sink));
    auto back = read(sink.data);
    ASSERT_TRUE(back) << back.error().message;
    auto b = (*back)->snapshot();
    EXPECT_EQ(b.end_sample, snap.end_sample);
    EXPECT_EQ(b.level, snap.level);
    EXPECT_EQ(b.transitions, snap.transitions);
    ASSERT_EQ(b.chunk_count(), snap.chunk_count());
    // Only the first sample, the length and the bytes of a chunk are in the dump. The last sample,
    // the count and the first transition are worked out again by the reader's walk, so comparing
    // them checks that walk against the store that made the chunks.
    for (size_t i = 0; i < b.chunk_count(); ++i) {
      EXPECT_EQ(b.chunk(i).first_sample, snap.chunk(i).first_sample);
      EXPECT_EQ(b.chunk(i).last_sample, snap.chunk(i).last_sample);
      EXPECT_EQ(b.chunk(i).count, snap.chunk(i).count);
      EXPECT_EQ(b.index(i).first_transition, snap.index(i).first_transition);
      EXPECT_TRUE(std::ranges::equal(b.chunk(i).bytes(), snap.chunk(i).bytes()));
    }
    MemorySink again;  // save -> load -> save gives the same dump
    ASSERT_TRUE(TrsDump::write(b, again));
    EXPECT_EQ(again.data, sink.data);
  }
}

TEST(TrsDump, DerivesCountsLastSamplesAndFirstTransitions) {
  // offsets 0, 5, 70 (two bytes) / empty / 3, 4
  std::vector<uint8_t> a{0x00 | 2, 5 << 2, (70 & 63) << 2 | 1, (70 >> 6) << 2 | 2};
  // Bit 0 of a byte says that another byte follows, and the offset bits start at bit 2. In the
  // chunk above, 70 becomes 6 << 2 | 1 = 25 and then 1 << 2 | 2 = 6, which reads back as 6 + (1 <<
  // 6) = 70.
  std::vector<uint8_t> c{3 << 2, 4 << 2 | 2};
  auto s = read(dump(3, 2000, 3, {{100, a}, {500, {}}, {1000, c}}));
  ASSERT_TRUE(s) << s.error().message;
  auto snap = (*s)->snapshot();
  ASSERT_EQ(snap.chunk_count(), 2u);  // the empty chunk adds nothing
  EXPECT_EQ(snap.chunk(0).count, 3u);
  // The last offset is added to the chunk's first sample: 100 + 70 = 170, and for the other chunk
  // 1000 + 4 = 1004.
  EXPECT_EQ(snap.chunk(0).last_sample, 170u);
  EXPECT_EQ(snap.chunk(1).first_sample, 1000u);
  EXPECT_EQ(snap.chunk(1).last_sample, 1004u);
  // The number of transitions in the chunks before it: 3 from the first chunk, none from the empty
  // one.
  EXPECT_EQ(snap.index(1).first_transition, 3u);
  EXPECT_EQ(snap.transitions, 5u);
  EXPECT_TRUE(snap.level);  // 3 reads as 1
  // Only bit 0 of the level byte counts, so 2 reads as a low level.
  EXPECT_FALSE((*read(dump(2, 0, 0, {})))->snapshot().level);
  // What follows the last chunk is not looked at.
  auto trailing = dump(0, 10, 1, {{0, {1 << 2}}});
  trailing.insert(trailing.end(), {9, 9, 9});
  EXPECT_EQ(read_error(trailing), "ok");
}

TEST(TrsDump, RefusesWhatIsNotAValidDump) {
  // With bit 0 set in all eleven bytes the entry never ends. The walk refuses it because the whole
  // chunk is present and no byte is left that could complete it.
  std::vector<uint8_t> eleven(10, 0x01);
  eleven.push_back(0x01);  // an 11th byte that says more follows
  auto bad_magic = dump(0, 0, 0, {});
  // The magic is compared before the rest of the header is read, so this dump is refused for its
  // magic alone.
  bad_magic[3] = '2';
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {"shorter than the magic", {'T', 'R'}, "unexpected end of file"},
      {"another magic", bad_magic, "not a transition dump"},
      {"header cut short", std::vector<uint8_t>{'T', 'R', 'S', '1', 0, 1}, "unexpected end of file"},
      {"500,000,000 chunks pass the check and then run out", dump(0, 0, 500'000'000, {}), "unexpected end of file"},
      {"500,000,001 chunks", dump(0, 0, 500'000'001, {}), "implausible chunk count"},
      {"last byte of a chunk continues", dump(0, 9, 1, {{0, {0x00, 0x05}}}), "truncated transition chain"},
      {"entry of 11 bytes that continues", dump(0, 9, 1, {{0, eleven}}), "truncated transition chain"},
      {"chunk bytes cut short", [] {
         auto d = dump(0, 9, 1, {{0, {0, 4, 8}}});
         d.pop_back();
         return d;
       }(), "unexpected end of file"},
      {"offsets going back in a chunk", dump(0, 9, 1, {{0, {8 << 2, 3 << 2}}}), "transitions out of order"},
      {"chunks out of sample order", dump(0, 900, 2, {{500, {0, 4}}, {100, {0}}}),
       "chunks overlap or are out of sample order"},
      {"end sample beyond the signed range", dump(0, uint64_t{1} << 63, 0, {}), "end sample out of range"},
      {"entries that stay at one sample", dump(0, uint64_t{1} << 40, 1, {{0, std::vector<uint8_t>(100, 0)}}),
       "more transitions than samples"},
      {"more bytes than the samples to the end could hold", dump(0, 1000, 1, {{0, std::vector<uint8_t>(11 * 1002 + 1, 0)}}),
       "more transitions than samples"},
      {"a chunk that starts beyond the end sample", dump(0, 99, 1, {{100, {0}}}), "transition beyond the last sample"},
      {"an entry beyond the end sample", dump(0, 99, 1, {{90, {0, 10 << 2}}}), "transition beyond the last sample"},
  };
  // Two cases share a message but stop at different checks. With 11 * 1002 + 1 = 11023 bytes at
  // least 1003 entries are needed, more than the 1000 + 2 allowed, so the length alone decides.
  // The 100 zero bytes pass that check and fail in the walk, at the third entry on sample 0.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.bytes), c.error) << c.what;
}

TEST(TrsDump, AcceptsTheOpeningLevelAtTheSampleOfTheFirstChange) {
  // A store whose first change lies at sample 0 holds two entries there.
  auto s = read(dump(0, 5, 1, {{0, {0 << 2 | 2, 0 << 2, 3 << 2 | 2, 5 << 2}}}));
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ((*s)->snapshot().transitions, 4u);
  // Right at the end sample and right at the limit of what the samples allow.
  EXPECT_EQ(read_error(dump(0, 1, 1, {{0, {0 << 2 | 2, 0 << 2, 1 << 2 | 2}}})), "ok");
  // At offset 1 the walk accepts an entry while at most 2 came before it. The third entry finds 2
  // and passes; the fourth finds 3 and is refused.
  EXPECT_EQ(read_error(dump(0, 1, 1, {{0, {0 << 2 | 2, 0 << 2, 1 << 2 | 2, 1 << 2}}})), "more transitions than samples");
}

// A source that counts what was taken from it, and holds one chunk of zeros
// far longer than anything reads of it.
struct ZeroChunk : ByteSource {
  // The header takes 17 bytes and the chunk record 12, so the zeros start at byte 29. The declared
  // length still fits the record's 32-bit field.
  explicit ZeroChunk(uint64_t end_sample) {
    head = {'T', 'R', 'S', '1', 0};
    le::put64(head, end_sample);
    le::put32(head, 1);
    le::put64(head, 0);
    le::put32(head, 4'000'000'000u);
  }
  // One call may cross from the head into the zeros; at runs through both. Once head and zeros are
  // used up it returns 0, the end of the data.
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    size_t n = 0;
    for (; n < out.size() && at < head.size(); ++n) out[n] = head[at++];
    for (; n < out.size() && at < head.size() + 4'000'000'000ull; ++n, ++at) out[n] = 0;
    taken += n;
    return n;
  }
  std::vector<uint8_t> head;
  uint64_t at = 0;
  uint64_t taken = 0;
};

TEST(TrsDump, AChunkThatCannotBeSoundIsRefusedBeforeItIsReadWhole) {
  // With end sample 1000 the declared length is refused as soon as the record is read. With 2^50
  // the length is plausible, so the first piece of 1 MiB is read and the walk stops at its third
  // zero entry.
  for (uint64_t end : {uint64_t{1000}, uint64_t{1} << 50}) {
    ZeroChunk src(end);
    auto r = TrsDump::read(src);
    ASSERT_FALSE(r) << end;
    EXPECT_EQ(r.error().message, "more transitions than samples") << end;
    // The limit leaves space for the reader's 64 KiB block on top of one 1 MiB piece.
    EXPECT_LE(src.taken, uint64_t{2} << 20) << end;  // a piece, never the 4 GB
  }
}

TEST(TrsDump, StopsAtTheFirstSinkError) {
  struct Failing : ByteSink {
    int calls = 0;
    Result<void, IoError> write(std::span<const uint8_t>) override {
      ++calls;
      return err(IoError{IoErrorKind::other, "No space left on device"});
    }
  } sink;
  auto r = TrsDump::write(file_test::clock_store(100000, 2)->snapshot(), sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "No space left on device");
  // A second call would mean that the writer went on, or flushed again, after the error.
  EXPECT_EQ(sink.calls, 1);
}

}  // namespace
}  // namespace quarvel
