// The native side of the scripts' file functions (file_system_open and its
// five companions): which paths a run may open, its table of open files,
// the encodings and the console reports. The engine binds one table per run
// to the Quarvel object and converts the arguments before calling in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::scriptlib {

inline constexpr std::size_t kMaxOpenScriptFiles = 64;
inline constexpr std::size_t kMaxScriptRead = 0xFFFFFF;  // bytes per read call, text and binary alike
inline constexpr std::size_t kScriptWriteBuffer = 8192;

// The run's console: `plain` drops beyond 200 messages, `once` also drops a
// text the console already holds.
class ScriptConsole {
 public:
  virtual ~ScriptConsole() = default;
  virtual void plain(std::string text) = 0;
  virtual void once(std::string text) = 0;
};

enum class FormItemKind { file_save, file_load, directory, other };

struct FormFileItem {
  std::string id;
  FormItemKind kind = FormItemKind::other;
  std::string value;
  // A path restored from a workspace file that the user has not chosen
  // again: never opened, the script sees the element as empty.
  bool held = false;
};

// The first form item with the id, as the run holds it at the time of the
// call (a GUI run draws its items while it runs); none without such an item.
using FormItemLookup = std::function<std::optional<FormFileItem>(std::string_view id)>;
// A lookup over a fixed list of items.
FormItemLookup fixed_form_items(std::vector<FormFileItem> items);

// What the file functions read of the run they belong to.
struct ScriptFileRun {
  FormItemLookup item;         // empty: the run has no form
  bool direct_access = false;  // from file_access_granted for the script
  std::string script_file_name;
  ScriptConsole* console = nullptr;
};

// Called once per run with (script file name, requested path) when a script
// is refused; filled once per process, later fills are dropped.
using FileAccessRequestHook = std::function<void(std::string_view file_name, std::string_view path)>;
bool set_file_access_request_hook(FileAccessRequestHook hook);

// Whether two paths name the same file without resolving anything.
bool same_script_path(std::string_view a, std::string_view b);

class ScriptFileTable {
 public:
  explicit ScriptFileTable(ScriptFileRun run);
  ~ScriptFileTable();  // writes out every buffer, closes every file
  ScriptFileTable(const ScriptFileTable&) = delete;
  ScriptFileTable& operator=(const ScriptFileTable&) = delete;

  std::int64_t open(const std::string& name, const std::string& mode);
  void close(std::int32_t handle);
  std::string read_text(std::int32_t handle, const std::string& encoding);
  void write_text(std::int32_t handle, const std::string& text, const std::string& encoding);
  std::vector<std::uint8_t> read_binary(std::int32_t handle);
  void write_binary(std::int32_t handle, const std::vector<double>& numbers);
  // The same with the numbers already turned into bytes (script_byte).
  void write_binary_bytes(std::int32_t handle, std::string_view bytes);

  std::size_t open_count() const { return files_.size(); }

 private:
  struct File;
  File* find(std::int32_t handle);
  bool read_all(File& f, const char* fn, std::string& out);
  void write_bytes(std::int32_t handle, std::string_view bytes, const char* fn);
  // The first refusal of a run asks the clients for the grant.
  void ask_for_access(std::string_view path);

  ScriptFileRun run_;
  std::map<std::uint32_t, std::unique_ptr<File>> files_;
  std::uint32_t next_handle_ = 0;
  bool access_request_sent_ = false;
};

// One number of a byte list as the byte it writes: truncated to a signed
// 64-bit integer (NaN 0, saturating), its low 8 bits.
std::uint8_t script_byte(double number);

// Encodings of the text functions; unknown labels give none.
enum class TextEncoding { utf8, utf16le, utf16be, latin1 };
bool encoding_for(std::string_view label, TextEncoding& out);
std::string decode_text(std::string_view bytes, TextEncoding enc);
std::string encode_text(std::string_view text, TextEncoding enc);

}  // namespace quarvel::scriptlib
