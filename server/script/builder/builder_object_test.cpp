/*
 * Checks the loader against real files in a temporary folder, and the finder directly on strings.
 * The loader tests compare the whole returned script and the messages, so both the rewritten line
 * and the appended text are fixed to the character. The finder test runs a table of inputs with
 * the exact cut expected from each.
 */
#include "script/builder/builder_object.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace quarvel::script {
namespace {

using ::testing::ElementsAre;

class BuilderObject : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("quarvel_bobj_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // loader reads it.
  void write(const char* name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  std::filesystem::path dir_;
};

TEST_F(BuilderObject, RewritesTheCallAndAppendsTheDefinition) {
  // The indented definition follows other code, and its body mentions the object again, which must
  // be renamed as well.
  write("uart.js", "// lib\nvar x = 1;\n  Quarvel.BuilderObject = {\n  f: function () { return BuilderObject; }\n};\n");
  std::vector<std::string> msgs;
  const std::string src = "function on_build_signals() {\n  var u = Quarvel.load_builder_object(\"uart.js\");\n}\n";
  EXPECT_EQ(load_builder_object(src, dir_, msgs),
            "function on_build_signals() {\n  var u = Quarvel.BuilderObject_uart; //(\"uart.js\");\n}\n"
            "\nQuarvel.BuilderObject_uart = {\n  f: function () { return BuilderObject_uart; }\n}\n");
  EXPECT_TRUE(msgs.empty());
}

TEST_F(BuilderObject, RefusedNamesAndMissingDefinitionsBecomeLines) {
  write("empty.js", "var BuilderObject = {};\n");
  std::vector<std::string> msgs;
  // The single-quoted call comes last because a missing double quote ends the scan, while the
  // other refusals go on to the next call.
  const std::string src =
      "a = Quarvel.load_builder_object(\"../x.js\");\n"
      "b = Quarvel.load_builder_object(\"sub/x.js\");\n"
      "c = Quarvel.load_builder_object(\"empty.js\");\n"
      "d = Quarvel.load_builder_object(\"none.js\");\n"
      "e = Quarvel.load_builder_object('single.js');\n";
  EXPECT_EQ(load_builder_object(src, dir_, msgs), src);
  EXPECT_THAT(msgs, ElementsAre("[error] load_builder_object: invalid file name \"../x.js\"",
                                "[error] load_builder_object: invalid file name \"sub/x.js\"",
                                "[error] load_builder_object: no BuilderObject in \"empty.js\"",
                                "[error] load_builder_object: no BuilderObject in \"none.js\"",
                                "[error] load_builder_object: no script name"));
  std::vector<std::string> none;
  EXPECT_EQ(load_builder_object("plain", dir_, none), "plain");
  EXPECT_TRUE(none.empty());
}

// The third case skips a match in mid-line and takes the one after a tab; the fourth rejects a
// property assignment and an unclosed brace.
TEST(FindBuilderObject, CutsAtTheClosingBraceSkippingStringsAndComments) {
  struct Case {
    const char* file;
    const char* def;
  } cases[] = {
      {"Quarvel.BuilderObject = { s: \"}\", t: '}', u: `}` };", "Quarvel.BuilderObject = { s: \"}\", t: '}', u: `}` }"},
      {"Quarvel.BuilderObject={ // }\n /* } */ a: \"\\\"}\" }x", "Quarvel.BuilderObject={ // }\n /* } */ a: \"\\\"}\" }"},
      {"x = Quarvel.BuilderObject = {};\n\tQuarvel.BuilderObject\n =\n {b: {}}", "Quarvel.BuilderObject\n =\n {b: {}}"},
      {"Quarvel.BuilderObject.f = {};\nQuarvel.BuilderObject = { never closed", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(find_builder_object(c.file), c.def) << c.file;
}

}  // namespace
}  // namespace quarvel::script
