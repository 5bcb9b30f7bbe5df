/*
 * Gives scripts six file functions that all work on one shared table of open files. Each
 * registration builds one Bound, which the six lambdas hold through a shared_ptr, so a handle from
 * one function works in the others and the table lives until the last lambda is gone. Form items
 * are looked up afresh through the form callback, while direct access is read once, at
 * registration. Bytes to write pass through byte_list, which turns bad input into a script
 * exception before the table is reached.
 */
#include "script/api/file_system_api.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "script/engine/native_args.h"
#include "script/gui/gui_description.h"
#include "scriptlib/script_files.h"

namespace quarvel::script {
namespace {

using engine::Args;
using engine::register_natives;
using engine::row;
using engine::Reply;

// A byte list is converted in runs of this many elements between two looks
// at the run's interrupt rule.
constexpr uint32_t kBytesPerPoll = 65536;

// Either callback may be empty: without `add` lines are dropped, and without `holds` a line meant
// to appear once is added each time.
class RunConsole final : public scriptlib::ScriptConsole {
 public:
  RunConsole(std::function<void(std::string)> add, std::function<bool(const std::string&)> holds)
      : add_(std::move(add)), holds_(std::move(holds)) {}
  void plain(std::string text) override {
    if (add_) add_(std::move(text));
  }
  void once(std::string text) override {
    if (holds_ && holds_(text)) return;
    plain(std::move(text));
  }

 private:
  std::function<void(std::string)> add_;
  std::function<bool(const std::string&)> holds_;
};

// The console and the table of one registration, shared by its six functions.
struct Bound {
  Bound(RunConsole c, scriptlib::ScriptFileRun run) : console(std::move(c)), table(with_console(std::move(run))) {}
  scriptlib::ScriptFileRun with_console(scriptlib::ScriptFileRun run) {
    // The table gets the address of this object's own console member, so a Bound must stay where
    // it was built. make_shared builds it in place.
    run.console = &console;
    return run;
  }
  // Declared before the table, so it is constructed first and destroyed last, and the pointer
  // handed to the table stays valid throughout.
  RunConsole console;
  scriptlib::ScriptFileTable table;
};

scriptlib::FormItemKind kind_of(GuiItemType t) {
  switch (t) {
    case GuiItemType::file_save: return scriptlib::FormItemKind::file_save;
    case GuiItemType::file_load: return scriptlib::FormItemKind::file_load;
    case GuiItemType::directory: return scriptlib::FormItemKind::directory;
    default: return scriptlib::FormItemKind::other;
  }
}

// The form as it stands when the script calls.
scriptlib::FormItemLookup lookup_in(const std::function<const GuiDescription*()>& form) {
  // Captures a copy of the callback, because the returned lookup outlives the reference passed in.
  return [form](std::string_view id) -> std::optional<scriptlib::FormFileItem> {
    const GuiDescription* d = form ? form() : nullptr;
    if (!d) return std::nullopt;
    for (const auto& item : d->items)
      if (item.id == id) {
        const auto kind = kind_of(item.item_type);
        // An item is held only when three things meet: the form holds its files, access is not
        // granted, and the item is a file or directory item. Granting access therefore lifts the
        // hold even while files_held is set.
        const bool held = d->files_held && !d->access_granted && kind != scriptlib::FormItemKind::other;
        return scriptlib::FormFileItem{item.id, kind, item.value, held};
      }
    return std::nullopt;
  };
}

// Names the type for the error text. Nullish is tested first, so null reads as "undefined" too,
// and whatever matches no test, such as a plain object, is an "object".
const char* type_of(const Args& a, int i) {
  if (a.is_nullish(i)) return "undefined";
  if (a.is_number(i)) return "number";
  if (a.is_string(i)) return "string";
  if (a.is_bool(i)) return "boolean";
  return "object";
}

// The byte list of file_system_write_binary, or none with the exception
// pending.
std::optional<std::string> byte_list(const Args& a, int i);

struct ByteList {
  std::string bytes;
  // A type of its own lets the native function take its argument through byte_list instead of as
  // ordinary text.
  static std::optional<ByteList> from_arg(const Args& a, int i) {
    auto b = byte_list(a, i);
    if (!b) return std::nullopt;
    return ByteList{std::move(*b)};
  }
};

// Elements are converted as numbers and then cut to a byte: [256, -1, 1.9, "7", undefined] becomes
// 0, 255, 1, 7, 0. Only real arrays pass, so a Uint8Array is refused.
std::optional<std::string> byte_list(const Args& a, int i) {
  engine::Frame& f = a.frame();
  engine::Value list = a.value(i);
  if (!list.is_array()) {
    f.throw_error(std::string("Error converting from js '") + type_of(a, i) + "' into type 'array'");
    return std::nullopt;
  }
  auto length = f.to_number(f.get(list, "length"));
  if (!length) {
    f.throw_error(length.error());
    return std::nullopt;
  }
  // A NaN or negative length counts as an empty list.
  const double n = std::isnan(*length) || *length < 0 ? 0 : *length;
  // Only a sparse array can be longer than the run's memory holds.
  if (n > static_cast<double>(engine::script_memory_limit())) {
    f.throw_error("Error converting from js 'object' into type 'array': the byte list is too long");
    return std::nullopt;
  }
  const auto count = static_cast<uint32_t>(n);
  std::string bytes;
  bytes.reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    // The look comes at the last element of each run, first at index 65535, so a shorter list is
    // converted without one.
    if (k % kBytesPerPoll == kBytesPerPoll - 1 && f.interrupted()) {
      f.throw_error("interrupted");
      return std::nullopt;
    }
    auto v = f.to_number(f.get_index(list, k));
    if (!v) {
      f.throw_error(v.error());
      return std::nullopt;
    }
    bytes += static_cast<char>(scriptlib::script_byte(*v));
  }
  return bytes;
}

}  // namespace

Result<void, std::string> register_file_system_api(engine::Frame& f, engine::Value& api, FileSystemRun run) {
  const GuiDescription* form = run.form ? run.form() : nullptr;
  scriptlib::ScriptFileRun fs;
  fs.item = lookup_in(run.form);
  // Read once, here: a later change of access_granted does not alter it, although the lookup above
  // sees the new flag when it decides whether an item is held.
  fs.direct_access = form && form->access_granted;
  fs.script_file_name = std::move(run.script_file_name);
  auto b = std::make_shared<Bound>(RunConsole(std::move(run.add), std::move(run.holds)), std::move(fs));

  // The optional encodings and mode: left out is the empty text, undefined the text "undefined".
  return register_natives(
      f, api,
      {row("file_system_open",
           [b](std::string name, std::optional<std::string> mode) {
             // A missing mode reaches the table as empty text, which it reports as an unknown mode
             // and answers with -1.
             return Reply::int32(static_cast<int32_t>(b->table.open(name, mode.value_or(""))));
           }),
       row("file_system_close",
           [b](int32_t h) {
             b->table.close(h);
             return Reply::undefined();
           }),
       row("file_system_read_text",
           [b](int32_t h, std::optional<std::string> enc) {
             return Reply::string(b->table.read_text(h, enc.value_or("")));
           }),
       row("file_system_write_text",
           [b](int32_t h, std::string text, std::optional<std::string> enc) {
             b->table.write_text(h, text, enc.value_or(""));
             return Reply::undefined();
           }),
       row("file_system_read_binary",
           [b](const Args& a, int32_t h) {
             const std::vector<uint8_t> bytes = b->table.read_binary(h);
             // Widened from uint8_t because int_array takes 64-bit integers; the script sees
             // values from 0 to 255.
             const std::vector<int64_t> values(bytes.begin(), bytes.end());
             return Reply::value(a.frame().int_array(values));
           }),
       row("file_system_write_binary", [b](int32_t h, ByteList bytes) {
         b->table.write_binary_bytes(h, bytes.bytes);
         return Reply::undefined();
       })});
}

}  // namespace quarvel::script
