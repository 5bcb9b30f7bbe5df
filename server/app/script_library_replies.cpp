/*
 * Answers the server-level requests about the script library: choosing its folder, describing one
 * script and counting where scripts are used. Failures come back as text meant for the client,
 * either as the error result or in the reply's error field. A description is built by the same
 * header parser whether the source was read from disk or downloaded. The usage count is split in
 * two, so that the counting works on plain lists of names without a server state.
 */
#include "app/script_library_replies.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "core/folders.h"
#include "core/utf8_lossy.h"
#include "scriptlib/http_client.h"
#include "scriptlib/library_files.h"
#include "scriptlib/script_header.h"
#include "workspace/workspace.h"

namespace quarvel::app {
namespace {

namespace fs = std::filesystem;

ScriptDetailInfo detail_of(const scriptlib::ScriptInfo& info, std::string path, std::string url) {
  return {info.file_name,    std::move(path),  std::move(url),   info.name,          info.version,
          info.author,       info.description, info.help_url,    info.release_notes, info.capabilities};
}

// `why` is set only when nothing is returned. An empty file is a success and gives an empty
// string.
std::optional<std::string> read_whole(const fs::path& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::error_code(errno, std::generic_category()).message();
    return std::nullopt;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    why = "read error";
    return std::nullopt;
  }
  return ss.str();
}

}  // namespace

Result<std::string, std::string> set_scripts_dir(std::string_view path) {
  const std::string trimmed(scriptlib::trim_unicode(path));
  if (trimmed.empty()) {
    // The qualified name selects the function that stores the setting, not this one of the same
    // name.
    if (auto r = quarvel::set_scripts_dir(std::nullopt); !r) return err(r.error().message());
    return utf8_lossy(scripts_dir().string());
  }
  const fs::path folder(trimmed);
  if (!folder.is_absolute()) return err(std::string("the library folder must be an absolute path."));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err(fmt::format("{}: {}", trimmed, ec.message()));
  // Creating a file shows whether the folder can be written to, which its mere existence does not.
  // The choice is stored only after this, so a refused folder leaves the earlier setting in place.
  const fs::path probe = folder / ".quarvel-write-test";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return err(fmt::format("{} is not writable: {}", trimmed, std::error_code(errno, std::generic_category()).message()));
  }
  // The inner block has closed the stream by now, as some platforms refuse to delete an open file.
  // The outcome is ignored, since the write itself has already succeeded.
  fs::remove(probe, ec);
  if (auto r = quarvel::set_scripts_dir(folder); !r) return err(r.error().message());
  return trimmed;
}

server_msg::ScriptDetails script_details(std::uint32_t id, const fs::path& library_dir,
                                         const std::optional<std::string>& file_name,
                                         const std::optional<std::string>& url, const scriptlib::ProxySettings& proxy,
                                         std::stop_token stop) {
  server_msg::ScriptDetails msg;
  msg.id = id;
  const std::string given_url = url.value_or("");
  // A non-empty file name decides the source: if it is invalid or unreadable the reply is an
  // error, with no fallback to the URL.
  if (file_name && !file_name->empty()) {
    auto path = scriptlib::library::script_path(library_dir, *file_name);
    if (!path) {
      msg.error = path.error();
      return msg;
    }
    std::string why;
    auto bytes = read_whole(*path, why);
    if (!bytes) {
      msg.error = fmt::format("{}: {}", *file_name, why);
      return msg;
    }
    // The name comes from the resolved path, not the request, so " uart.js " is reported as
    // "uart.js".
    const std::string name = path->filename().string();
    msg.details = detail_of(scriptlib::read_script_header(name, utf8_lossy(*bytes)), utf8_lossy(path->string()),
                            given_url);
    return msg;
  }
  if (!given_url.empty()) {
    auto text = scriptlib::library::http_get_text(given_url, proxy, std::move(stop));
    if (!text) {
      msg.error = scriptlib::mask_proxy_password(text.error());
      return msg;
    }
    const std::size_t slash = given_url.rfind('/');
    const std::string name = slash == std::string::npos ? given_url : given_url.substr(slash + 1);
    msg.details = detail_of(scriptlib::read_script_header(name, *text), "", given_url);
    return msg;
  }
  msg.error = "neither a file name nor a URL";
  return msg;
}

std::vector<ScriptUsageEntry> count_script_usage(const std::vector<std::vector<std::string>>& files_per_workspace) {
  std::map<std::string, ScriptUsageEntry> counts;  // byte order of the names
  for (const auto& files : files_per_workspace) {
    std::set<std::string> seen;
    for (const auto& name : files) {
      ScriptUsageEntry& e = counts[name];
      e.file_name = name;
      ++e.instances;
      // insert reports true only for the first occurrence within a workspace. Lists {a.js, a.js,
      // b.js} and {a.js} thus give a.js 3 instances in 2 workspaces.
      if (seen.insert(name).second) ++e.workspaces;
    }
  }
  std::vector<ScriptUsageEntry> out;
  out.reserve(counts.size());
  for (auto& [name, e] : counts) out.push_back(std::move(e));
  return out;
}

std::vector<ScriptUsageEntry> script_usage(const ServerState& state) {
  std::vector<std::vector<std::string>> files;
  for (const auto& ws : state.workspaces.snapshot()) files.push_back(ws->scripts().files_in_use());
  return count_script_usage(files);
}

}  // namespace quarvel::app
