// The shipped catalogue's list against its scripts: every script is listed,
// and what the list shows before an install is what the script says of
// itself once installed.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "scriptlib/local_catalogue.h"
#include "scriptlib/online_list.h"
#include "scriptlib/script_header.h"

namespace quarvel::scriptlib {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ShippedCatalogue, ListsEveryScriptWithItsOwnHeader) {
  const fs::path dir = catalogue_dir();
  auto list = parse_script_list(read_all(dir / kCatalogueListName));
  ASSERT_TRUE(list) << list.error();
  std::set<std::string> listed;
  for (const auto& e : *list) {
    SCOPED_TRACE(e.url);
    EXPECT_TRUE(listed.insert(e.url).second) << "listed twice";
    ASSERT_TRUE(fs::is_regular_file(dir / e.url));
    const ScriptInfo info = read_script_header(e.url, read_all(dir / e.url));
    EXPECT_EQ(e.name, info.name);
    EXPECT_EQ(e.version, info.version);
    EXPECT_EQ(e.author, info.author);
    EXPECT_EQ(e.help_url, info.help_url);
    EXPECT_EQ(e.release_notes, info.release_notes);
    EXPECT_TRUE(info.capabilities.decode || info.capabilities.builder || info.capabilities.pattern);
  }
  for (const auto& f : fs::directory_iterator(dir)) {
    if (f.path().extension() == ".js") {
      EXPECT_TRUE(listed.count(f.path().filename().string())) << f.path();
    }
  }
}

// One script of each kind, so each kind has an example to start from.
TEST(ShippedCatalogue, HoldsADecoderAPatternGeneratorAndASignalBuilder) {
  const fs::path dir = catalogue_dir();
  bool decode = false, pattern = false, builder = false;
  for (const auto& f : fs::directory_iterator(dir)) {
    if (f.path().extension() != ".js") continue;
    const ScriptCaps caps = read_script_header(f.path().filename().string(), read_all(f.path())).capabilities;
    decode |= caps.decode;
    pattern |= caps.pattern;
    builder |= caps.builder;
  }
  EXPECT_TRUE(decode);
  EXPECT_TRUE(pattern);
  EXPECT_TRUE(builder);
}

}  // namespace
}  // namespace quarvel::scriptlib
