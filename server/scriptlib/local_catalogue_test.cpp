/*
 * Runs the local catalogue from file: addresses up to whole syncs and installs, with real folders
 * and no server. ListAddress sets the variable that script_list_url reads, and the tests then
 * fetch that list and install from it into a second folder. Reading a file: address depends on
 * which list is in force, so the variable has to stay set for the whole test and not just for the
 * fetch.
 */
#include "scriptlib/local_catalogue.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "scriptlib/catalogue.h"
#include "scriptlib/http_client.h"
#include "scriptlib/ledger.h"
#include "scriptlib/online_list.h"
#include "scriptlib/test_folder.h"

namespace quarvel::scriptlib {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

const ProxySettings kLocalDirect{.mode = ProxyMode::direct};

// QUARVEL_SCRIPTS_URL for one test.
class ListAddress {
 public:
  // The old value is copied before the change, since setenv may invalidate the pointer getenv
  // returned. The environment belongs to the whole process, so two of these must not overlap on
  // different threads.
  explicit ListAddress(std::optional<std::string> url) {
    if (const char* v = std::getenv("QUARVEL_SCRIPTS_URL")) old_ = v;
    if (url)
      ::setenv("QUARVEL_SCRIPTS_URL", url->c_str(), 1);
    else
      ::unsetenv("QUARVEL_SCRIPTS_URL");
  }
  ~ListAddress() {
    if (old_)
      ::setenv("QUARVEL_SCRIPTS_URL", old_->c_str(), 1);
    else
      ::unsetenv("QUARVEL_SCRIPTS_URL");
  }

 private:
  // Empty when the variable was not set, in which case the destructor removes it again; an empty
  // string would be a different state.
  std::optional<std::string> old_;
};

// The version in this header matters: install_scripts records the one it reads from the file and
// not the one the list gives.
std::string script_text(std::string_view name, std::string_view version) {
  return "/* Protocol meta info:\n<NAME> " + std::string(name) + " </NAME>\n<VERSION> " + std::string(version) +
         " </VERSION>\n*/\nfunction on_decode_signals(resume) {}\n";
}

// Values are inserted without escaping, so callers must pass text free of '&', '<' and double
// quotes.
std::string list_text(std::initializer_list<std::pair<std::string, std::string>> entries) {
  std::string s = "<?xml version=\"1.0\"?>\n<quarvel>\n";
  for (const auto& [url, name] : entries)
    s += "  <script url=\"" + url + "\"><name>" + name + "</name><version>1.0</version></script>\n";
  return s + "</quarvel>\n";
}

TEST(FileUrl, RoundTripAndRefusals) {
  // The space and the '%' have to be escaped, and the non-ASCII letter has to survive both
  // directions.
  const fs::path odd = "/tmp/a folder/100%/ü.xml";
  const std::string url = file_url(odd);
  EXPECT_TRUE(url.starts_with("file:///tmp/a%20folder/100%25/")) << url;
  ASSERT_TRUE(file_url_path(url));
  EXPECT_EQ(*file_url_path(url), odd);
  EXPECT_TRUE(is_file_url("FILE:///x"));
  // In turn: another scheme, a file: address without a path, no scheme at all, and an encoded NUL.
  for (const char* bad : {"http://h/x.js", "file:", "relative/x.js", "file:///a%00b.js"})
    EXPECT_FALSE(file_url_path(bad)) << bad;
}

TEST(FileUrl, RelativeNamesReadAgainstTheList) {
  const std::string base = "file:///opt/q/catalogue/script_list.xml";
  struct Case {
    const char* relative;
    const char* resolved;
  };
  // "../" and foreign file: addresses resolve without complaint here; refusing them is left to
  // read_catalogue_file.
  const Case cases[] = {{"uart.js", "file:///opt/q/catalogue/uart.js"},
                        {"../uart.js", "file:///opt/q/uart.js"},
                        {"https://h/spi.js", "https://h/spi.js"},
                        {"file:///etc/passwd", "file:///etc/passwd"}};
  for (const Case& c : cases) EXPECT_EQ(resolve_url(base, c.relative), c.resolved) << c.relative;
}

TEST(LocalCatalogue, SyncInstallsItsScriptsOnceAndKeepsEditedOnes) {
  TestFolder catalogue, library;
  catalogue.write("uart.js", script_text("UART", "1.0"));
  catalogue.write("spi.js", script_text("SPI", "1.0"));
  catalogue.write("script_list.xml", list_text({{"uart.js", "UART"}, {"spi.js", "SPI"}}));
  const std::string list_url = file_url(catalogue.path() / "script_list.xml");
  ListAddress address(list_url);

  auto list = fetch_script_list(script_list_url(), kLocalDirect);
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->size(), 2u);
  // The list says just "uart.js"; fetch_script_list has already made it absolute.
  EXPECT_EQ((*list)[0].url, file_url(catalogue.path() / "uart.js"));

  SyncCounts first = library::sync(library.path(), *list, kLocalDirect);
  EXPECT_EQ(first.downloaded, 2u);
  EXPECT_EQ(first.failed, 0u);
  EXPECT_EQ(library.read("uart.js"), script_text("UART", "1.0"));
  // The ledger keeps the resolved address, which is what a later sync matches entries by before it
  // tries names.
  EXPECT_EQ(library::read_ledger(library.path()).entries.at("spi.js").url, (*list)[1].url);

  // A newer catalogue copy does not replace the user's edit.
  library.write("uart.js", script_text("UART", "1.0") + "// mine\n");
  catalogue.write("uart.js", script_text("UART", "1.1"));
  catalogue.write("spi.js", script_text("SPI", "1.1"));
  // The list in memory was fetched before the change, so its versions are raised by hand; at "1.0"
  // needs_update would drop both entries.
  for (OnlineScript& e : *list) e.version = "1.1";
  SyncCounts second = library::sync(library.path(), *list, kLocalDirect);
  EXPECT_EQ(second.updated, 1u);
  // The edited uart.js passes needs_update, as 1.1 is above 1.0, but is then held back by
  // install_scripts.
  EXPECT_EQ(second.skipped, 1u);
  EXPECT_EQ(library.read("spi.js"), script_text("SPI", "1.1"));
  EXPECT_EQ(library.read("uart.js"), script_text("UART", "1.0") + "// mine\n");
}

TEST(LocalCatalogue, ListsCannotNameFilesOutsideTheirFolder) {
  TestFolder root, library;
  const fs::path catalogue = root.path() / "catalogue";
  fs::create_directories(catalogue);
  root.write("outside.js", script_text("Outside", "1.0"));
  root.write("catalogue/notes.txt", "not a script");
  root.write("catalogue/ok.js", script_text("Ok", "1.0"));
  // The name lies in the catalogue folder but its target does not, so this entry fails only
  // because links are resolved.
  fs::create_symlink(root.path() / "outside.js", catalogue / "link.js");
  // A folder with a script's name satisfies the name rule and is stopped by the regular-file test,
  // hence its different message below.
  fs::create_directories(catalogue / "sub.js");
  const std::string outside = file_url(root.path() / "outside.js");
  root.write("catalogue/script_list.xml", list_text({{"ok.js", "Ok"},
                                                     {"../outside.js", "Up"},
                                                     {outside, "Absolute"},
                                                     {"file:///etc/passwd", "System"},
                                                     {"notes.txt", "Text"},
                                                     {"link.js", "Link"},
                                                     {"sub.js", "Folder"}}));
  ListAddress address(file_url(catalogue / "script_list.xml"));
  auto list = fetch_script_list(script_list_url(), kLocalDirect);
  ASSERT_TRUE(list) << list.error().display();
  const InstallReport r = library::install_scripts(library.path(), *list, false, kLocalDirect);
  EXPECT_EQ(r.installed, std::vector<std::string>{"ok.js"});
  // Seven entries less the one good script. A refused entry does not stop the ones after it.
  ASSERT_EQ(r.failed.size(), 6u);
  for (const auto& [name, why] : r.failed) {
    if (name == "Folder")
      EXPECT_NE(why.find("no such file"), std::string::npos) << why;
    else
      EXPECT_NE(why.find("not a file of the script catalogue"), std::string::npos) << name << ": " << why;
  }
  // These are the names download_file_name would give the refused addresses: "passwd" gains ".js",
  // so "passwd" itself would be the wrong name to look for.
  EXPECT_FALSE(fs::exists(library.path() / "outside.js"));
  EXPECT_FALSE(fs::exists(library.path() / "passwd.js"));
}

TEST(LocalCatalogue, NoLocalFileThroughAnotherList) {
  TestFolder catalogue, library;
  catalogue.write("uart.js", script_text("UART", "1.0"));
  // With an http: list in force there is no catalogue folder, so even a proper script named by a
  // file: address is refused.
  ListAddress address(std::string("http://127.0.0.1:1/script_list.xml"));
  auto imported =
      library::import_script_url(library.path(), file_url(catalogue.path() / "uart.js"), kLocalDirect);
  ASSERT_FALSE(imported);
  EXPECT_NE(imported.error().find("not a file of the script catalogue"), std::string::npos) << imported.error();
  // The same refusal has to hold for a direct fetch, without install_scripts in between.
  EXPECT_FALSE(library::http_get_text(file_url(catalogue.path() / "uart.js"), kLocalDirect));
}

TEST(LocalCatalogue, TheDefaultAddressNamesTheShippedCatalogue) {
  ListAddress address(std::nullopt);
  const std::string url = script_list_url();
  ASSERT_TRUE(is_file_url(url)) << url;
  EXPECT_EQ(*file_url_path(url), catalogue_dir() / kCatalogueListName);
  auto list = fetch_script_list(url, kLocalDirect);
  ASSERT_TRUE(list) << list.error().display();
  std::vector<std::string> names;
  for (const OnlineScript& e : *list) {
    names.push_back(e.name);
    EXPECT_FALSE(e.version.empty()) << e.name;
    // Each listed script is read while the list is still the default one, as its file: address is
    // accepted only beside that list.
    auto text = library::http_get_text(e.url, kLocalDirect);
    ASSERT_TRUE(text) << text.error();
    const ScriptInfo info = read_script_header(library::download_file_name(e.url), *text);
    EXPECT_EQ(info.name, e.name);
    // A mismatch would mislead needs_update, which compares the list's version with the one of the
    // installed script.
    EXPECT_EQ(info.version, e.version) << e.name;
    EXPECT_TRUE(info.capabilities.decode || info.capabilities.builder || info.capabilities.pattern) << e.name;
  }
  for (const char* wanted : {"UART", "SPI", "I2C"})
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
}

}  // namespace
}  // namespace quarvel::scriptlib
