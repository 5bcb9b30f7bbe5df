/*
 * Runs the library file commands against real files in a temporary folder and compares whole
 * replies. The first test sends one chain of requests in which later steps rely on files left by
 * earlier ones, then looks at the folder itself. The second puts a stub program on PATH in place
 * of the editor and waits for the stub to record how it was called.
 */
#include "session/script_file_requests.h"

#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "scriptlib/ledger.h"
#include "session/test_session.h"

namespace quarvel::session {
namespace {

namespace fs = std::filesystem;
using testing::Client;

// A server state over a fresh library folder of its own; two random numbers in the name keep
// parallel runs apart. The folder is deleted before the state is released, so a Client must be
// declared after this object, to be destroyed first.
struct LibraryState {
  LibraryState() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("quarvel-script-requests-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    app::ServerStateInit init;
    init.library_dir = dir;
    state = std::make_shared<app::ServerState>(std::move(init));
  }
  ~LibraryState() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which would end the program
    // if it happened in a destructor.
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::shared_ptr<app::ServerState> state;
};

TEST(ScriptFileRequests, EachCommandAnswersScriptOpResult) {
  LibraryState lib;
  Client c(lib.state);
  struct Step {
    const char* request;
    const char* answer;
  };
  // The order matters. uart.js is created, a second create is refused, and the copy becomes
  // copy.js with its blanks trimmed. A rename to a path is refused, the next one makes it spi.js,
  // and the import finds that name taken and lands in spi(0).js. Access is then granted to spi.js,
  // and the last step deletes it.
  const Step steps[] = {
      {R"({"type":"create_script","id":1,"file_name":"uart","name":"","author":"A","author_url":"","description":"",)"
       R"("capabilities":{"decode":true,"trigger":false,"builder":false,"builder_object":false,"demo":false,"pattern":false}})",
       R"({"type":"script_op_result","id":1,"error":null,"affected":["uart.js"],"skipped_modified":[],"failed":[]})"},
      {R"({"type":"create_script","id":2,"file_name":"uart.js","name":"","author":"","author_url":"","description":"",)"
       R"("capabilities":{"decode":false,"trigger":false,"builder":false,"builder_object":false,"demo":false,"pattern":false}})",
       R"({"type":"script_op_result","id":2,"error":"uart.js already exists","affected":[],"skipped_modified":[],"failed":[]})"},
      {R"({"type":"duplicate_script","id":3,"file_name":"uart.js","new_file_name":" copy.js "})",
       R"({"type":"script_op_result","id":3,"error":null,"affected":["copy.js"],"skipped_modified":[],"failed":[]})"},
      {R"({"type":"rename_script","id":4,"file_name":"copy.js","new_file_name":"../x.js"})",
       R"({"type":"script_op_result","id":4,"error":"invalid script file name: ../x.js","affected":[],"skipped_modified":[],"failed":[]})"},
      {R"({"type":"rename_script","id":5,"file_name":"copy.js","new_file_name":"spi.js"})",
       R"({"type":"script_op_result","id":5,"error":null,"affected":["spi.js"],"skipped_modified":[],"failed":[]})"},
      {R"({"type":"import_script","id":6,"file_name":"spi.js","source":"var a;"})",
       R"({"type":"script_op_result","id":6,"error":null,"affected":["spi(0).js"],"skipped_modified":[],"failed":[]})"},
      {R"({"type":"set_script_file_access","id":7,"file_name":"spi.js","enabled":true})",
       R"({"type":"script_op_result","id":7,"error":null,"affected":["spi.js"],"skipped_modified":[],"failed":[]})"},
      {R"({"type":"set_script_file_access","id":8,"file_name":"nope.js","enabled":true})",
       R"({"type":"script_op_result","id":8,"error":"nope.js is not in the library","affected":[],"skipped_modified":[],"failed":[]})"},
      {R"({"type":"delete_scripts","id":9,"file_names":["spi.js","gone.js"]})",
       R"({"type":"script_op_result","id":9,"error":null,"affected":["spi.js"],"skipped_modified":[],"failed":["gone.js: No such file or directory"]})"},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(c.send(step.request)) << step.request;
    EXPECT_EQ(c.take_texts(), (std::vector<std::string>{step.answer}));
  }
  EXPECT_TRUE(fs::exists(lib.dir / "uart.js"));
  EXPECT_TRUE(fs::exists(lib.dir / "spi(0).js"));
  EXPECT_FALSE(fs::exists(lib.dir / "spi.js"));
  // Step 7 granted access to spi.js and step 9 deleted it, so an empty list shows that the grant
  // went with the file. It also shows that the refused grant for nope.js was not stored.
  EXPECT_TRUE(scriptlib::library::read_file_access(lib.dir).granted.empty());
}

TEST(ScriptFileRequests, OpenInEditorStartsTheStubFoundOnPath) {
  // The second one serves as a scratch folder for the stub and its record; its server state is not
  // used.
  LibraryState lib, bin;
  const fs::path record = bin.dir / "seen.txt";
  {
    std::ofstream stub(bin.dir / "code");
    // Writes to a temporary name and then renames, so the record appears complete and the wait
    // below cannot read half a line. mv needs its full path because the stub inherits a PATH that
    // holds nothing but its own folder.
    stub << "#!/bin/sh\necho \"$@\" > '" << record.string() << ".tmp'\n/bin/mv '" << record.string() << ".tmp' '"
         << record.string() << "'\n";
  }
  fs::permissions(bin.dir / "code", fs::perms::owner_all);
  std::ofstream(lib.dir / "uart.js") << "x";
  const std::string old_path = std::getenv("PATH");
  // Replaces PATH instead of extending it, so an editor installed on the machine cannot be started
  // by the test.
  setenv("PATH", bin.dir.c_str(), 1);
  Client c(lib.state);
  ASSERT_TRUE(c.send(R"({"type":"open_script_in_editor","id":3,"file_name":"uart.js"})"));
  ASSERT_TRUE(c.send(R"({"type":"open_script_in_editor","id":4,"file_name":"uart.js","editor":"/bin/sh"})"));
  ASSERT_TRUE(c.send(R"({"type":"open_script_in_editor","id":5,"file_name":"a/../uart.js"})"));
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(c.take_texts(),
            (std::vector<std::string>{
                R"({"type":"script_op_result","id":3,"error":null,"affected":["uart.js"],"skipped_modified":[],"failed":[]})",
                R"({"type":"script_op_result","id":4,"error":"/bin/sh: not an editor known on this machine","affected":[],"skipped_modified":[],"failed":[]})",
                R"({"type":"script_op_result","id":5,"error":"invalid script file name: a/../uart.js","affected":[],"skipped_modified":[],"failed":[]})"}));
  // The reply does not wait for the editor to finish, so the record is polled for, at most 250
  // times 20 ms, or 5 seconds.
  for (int i = 0; i < 250 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream in(record);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, (lib.dir / "uart.js").string());
}

}  // namespace
}  // namespace quarvel::session
