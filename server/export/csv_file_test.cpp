#include "export/csv_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <sstream>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quarvel::csv_export {
namespace {

namespace fs = std::filesystem;

// Many blocks pass through the writer thread in order, whether the text
// comes as lines, as rows built in place, or as one piece longer than a block.
TEST(CsvFile, BlocksReachTheFileInOrder) {
  const fs::path path = fs::temp_directory_path() / fmt::format("quarvel-csvfile-{}", ::getpid());
  fs::remove(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::string want;
  {
    CsvFile f(fd);
    for (int i = 0; i < 300000; ++i) {
      const std::string row = fmt::format("{};row", i);
      if (i % 3 == 0) {
        f.line(row);
      } else {
        char* out = f.room(row.size() + 2);
        std::memcpy(out, row.data(), row.size());
        std::memcpy(out + row.size(), "\r\n", 2);
        f.commit(out + row.size() + 2);
      }
      want += row + "\r\n";
      if (i == 150000) {
        const std::string big(CsvFile::kBuffer + 77, 'x');
        f.line(big);
        want += big + "\r\n";
      }
    }
    ASSERT_GT(want.size(), CsvFile::kBuffer * (CsvFile::kBlocks + 1));
    EXPECT_EQ(f.finish(), std::nullopt);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  fs::remove(path);
  EXPECT_TRUE(got.str() == want) << got.str().size() << " bytes, want " << want.size();
}

// A failing write, on the writer thread or on the caller's, is the outcome.
TEST(CsvFile, AWriteErrorSticks) {
  for (size_t blocks : {0u, 5u}) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    CsvFile f(fd);
    f.line("Time;a");
    for (size_t i = 0; i < blocks * CsvFile::kBuffer / 8; ++i) f.append("0.1;11\r\n");
    const auto err = f.finish();
    ASSERT_TRUE(err.has_value()) << blocks;
    EXPECT_EQ(*err, std::error_code(ENOSPC, std::system_category()).message());
    if (blocks > 0) {
      EXPECT_TRUE(f.failed());
    }
    // Closed all the same: a file held open keeps its disk space.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << blocks;
  }
}

}  // namespace
}  // namespace quarvel::csv_export
