#include "scriptlib/script_files.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "core/utf8_lossy.h"
#include "scriptlib/script_header.h"

namespace quarvel::scriptlib {
namespace {

enum class Mode { read, write, append, none };

Mode parse_mode(std::string_view text) {
  std::string m(text);
  for (char& c : m)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (m.find('r') != std::string::npos) return Mode::read;
  if (m.find('w') != std::string::npos) return Mode::write;
  if (m.find('a') != std::string::npos) return Mode::append;
  return Mode::none;
}

// A load item opens for reading, a save item for writing (appending
// included); a folder item as the system lets its path be opened.
bool mode_fits(FormItemKind kind, Mode mode) {
  switch (kind) {
    case FormItemKind::file_load: return mode == Mode::read;
    case FormItemKind::file_save: return mode == Mode::write || mode == Mode::append;
    default: return true;
  }
}

std::mutex hook_lock;
FileAccessRequestHook& hook_slot() {
  static FileAccessRequestHook hook;
  return hook;
}
FileAccessRequestHook current_hook() {
  std::lock_guard g(hook_lock);
  return hook_slot();
}

std::vector<std::string> components(std::string_view p, bool& rooted) {
  std::vector<std::string> out;
  rooted = !p.empty() && (p[0] == '/' || p[0] == '\\');
  std::string cur;
  auto flush = [&] {
    if (!cur.empty() && cur != ".") out.push_back(cur);
    cur.clear();
  };
  for (char c : p) {
    if (c == '/' || c == '\\') flush();
    else cur += c;
  }
  flush();
  return out;
}

// Code points of valid UTF-8 (the text comes from the engine as UTF-8).
std::vector<char32_t> code_points(std::string_view s) {
  const std::string clean = utf8_lossy(s);
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < clean.size();) {
    const auto b = static_cast<unsigned char>(clean[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
    out.push_back(c);
    i += len;
  }
  return out;
}

}  // namespace

std::uint8_t script_byte(double d) {
  if (std::isnan(d)) return 0;
  std::int64_t v;
  if (d >= 9223372036854775807.0) v = std::numeric_limits<std::int64_t>::max();
  else if (d <= -9223372036854775808.0) v = std::numeric_limits<std::int64_t>::min();
  else v = static_cast<std::int64_t>(d);
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) & 0xFF);
}

bool set_file_access_request_hook(FileAccessRequestHook hook) {
  std::lock_guard g(hook_lock);
  if (hook_slot()) return false;
  hook_slot() = std::move(hook);
  return true;
}

FormItemLookup fixed_form_items(std::vector<FormFileItem> items) {
  return [items = std::move(items)](std::string_view id) -> std::optional<FormFileItem> {
    for (const auto& i : items)
      if (i.id == id) return i;
    return std::nullopt;
  };
}

bool same_script_path(std::string_view a, std::string_view b) {
  bool ra = false, rb = false;
  auto ca = components(a, ra), cb = components(b, rb);
  return ra == rb && ca == cb;
}

bool encoding_for(std::string_view label, TextEncoding& out) {
  std::string n;
  for (char c : label) {
    if (c == ' ' || c == '-' || c == '_') continue;
    n += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (n == "utf8") out = TextEncoding::utf8;
  else if (n == "utf16" || n == "utf16le" || n == "ucs2") out = TextEncoding::utf16le;
  else if (n == "utf16be") out = TextEncoding::utf16be;
  else if (n == "latin1" || n == "l1" || n == "iso88591" || n == "cp819") out = TextEncoding::latin1;
  else return false;
  return true;
}

std::string decode_text(std::string_view bytes, TextEncoding enc) {
  std::string out;
  switch (enc) {
    case TextEncoding::utf8:
      if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
      return utf8_lossy(bytes);
    case TextEncoding::latin1:
      for (unsigned char c : bytes) append_utf8(out, c);
      return out;
    case TextEncoding::utf16le:
    case TextEncoding::utf16be: {
      if (bytes.size() < 2) return out;
      bool big = enc == TextEncoding::utf16be;
      if (bytes.starts_with("\xFF\xFE")) big = false, bytes.remove_prefix(2);
      else if (bytes.starts_with("\xFE\xFF")) big = true, bytes.remove_prefix(2);
      auto unit = [&](std::size_t i) -> char16_t {
        auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        return big ? static_cast<char16_t>((b0 << 8) | b1) : static_cast<char16_t>((b1 << 8) | b0);
      };
      const std::size_t n = bytes.size() / 2;
      for (std::size_t k = 0; k < n; ++k) {
        char16_t u = unit(2 * k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
          char16_t low = unit(2 * (k + 1));
          if (low >= 0xDC00 && low <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            ++k;
            continue;
          }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
      }
      return out;
    }
  }
  return out;
}

std::string encode_text(std::string_view text, TextEncoding enc) {
  if (enc == TextEncoding::utf8) return std::string(text);
  std::string out;
  for (char32_t c : code_points(text)) {
    if (enc == TextEncoding::latin1) {
      out += c <= 0xFF ? static_cast<char>(c) : '?';
      continue;
    }
    auto put = [&](char16_t u) {
      if (enc == TextEncoding::utf16be) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
      } else {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
      }
    };
    if (c >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
  return out;
}

struct ScriptFileTable::File {
  std::string path;
  bool writer = false;
  std::FILE* fp = nullptr;
  std::string buffer;

  bool flush(std::string& why) {
    if (buffer.empty()) return true;
    const std::size_t n = std::fwrite(buffer.data(), 1, buffer.size(), fp);
    const bool ok = n == buffer.size() && std::fflush(fp) == 0;
    if (!ok) why = std::strerror(errno);
    buffer.clear();
    return ok;
  }
  ~File() {
    std::string ignored;
    if (writer) flush(ignored);
    if (fp) std::fclose(fp);
  }
};

ScriptFileTable::ScriptFileTable(ScriptFileRun run) : run_(std::move(run)) {}
ScriptFileTable::~ScriptFileTable() = default;

ScriptFileTable::File* ScriptFileTable::find(std::int32_t handle) {
  auto it = files_.find(static_cast<std::uint32_t>(handle));
  return it == files_.end() ? nullptr : it->second.get();
}

void ScriptFileTable::ask_for_access(std::string_view path) {
  if (access_request_sent_) return;
  access_request_sent_ = true;
  if (!run_.script_file_name.empty())
    if (auto hook = current_hook()) hook(run_.script_file_name, path);
}

std::int64_t ScriptFileTable::open(const std::string& name, const std::string& mode_text) {
  const Mode mode = parse_mode(mode_text);
  if (mode == Mode::none) {
    run_.console->plain(fmt::format("[error] file_system_open: unknown mode \"{}\"", mode_text));
    return -1;
  }
  std::string path;
  std::optional<FormFileItem> item;
  if (run_.item) item = run_.item(name);
  if (item && item->kind != FormItemKind::other) {
    path = std::string(trim_unicode(item->value));
    if (path.empty()) return -1;
    if (item->held) {
      // A workspace file chose this path, not the user: it waits for the user's word.
      run_.console->once(fmt::format(
          "[warn] file_system_open: \"{}\" holds a path restored from a workspace file ({}); it is not used until "
          "it is chosen again in this script's settings or the script is allowed file system access",
          name, path));
      ask_for_access(path);
      return -1;
    }
    // The user chose the path for what the element says: a file to read,
    // or one to write. Any other use needs the script's own grant.
    if (!run_.direct_access && !mode_fits(item->kind, mode)) {
      run_.console->plain(fmt::format(
          "[error] file_system_open: \"{}\" is a {} item, which opens only {}. Tick \"Enable direct file system "
          "access for this script\" in the script manager to let it open its files in other ways.",
          name, item->kind == FormItemKind::file_load ? "gui_add_file_load" : "gui_add_file_save",
          item->kind == FormItemKind::file_load ? "for reading" : "for writing"));
      ask_for_access(path);
      return -1;
    }
  } else if (run_.direct_access) {
    path = name;
  } else {
    run_.console->plain(fmt::format(
        "[error] file_system_open: \"{}\" is not a file element of this script's GUI. Pass the id of a "
        "gui_add_file_save, gui_add_file_load or gui_add_directory_path item, or tick \"Enable direct file system "
        "access for this script\" in the script manager to let it open paths of its own.",
        name));
    ask_for_access(name);
    return -1;
  }
  if (mode == Mode::append)
    for (const auto& [h, f] : files_)
      if (f->writer && same_script_path(f->path, path)) return h;
  if (files_.size() >= kMaxOpenScriptFiles) {
    run_.console->plain("[error] file_system_open: more than 64 files open at once");
    return -1;
  }
  std::FILE* fp = std::fopen(path.c_str(), mode == Mode::read ? "rb" : mode == Mode::write ? "wb" : "ab");
  if (!fp) {
    run_.console->plain(fmt::format("[error] file_system_open: {}: {}", path, std::strerror(errno)));
    return -1;
  }
  if (mode == Mode::read) std::setvbuf(fp, nullptr, _IONBF, 0);
  auto file = std::make_unique<File>();
  file->path = path;
  file->writer = mode != Mode::read;
  file->fp = fp;
  const std::uint32_t handle = next_handle_++;
  files_[handle] = std::move(file);
  return handle;
}

void ScriptFileTable::close(std::int32_t handle) {
  auto it = files_.find(static_cast<std::uint32_t>(handle));
  if (it == files_.end()) return;
  std::unique_ptr<File> f = std::move(it->second);
  files_.erase(it);
  std::string why;
  if (f->writer && !f->flush(why)) run_.console->plain(fmt::format("[error] file_system_close: {}: {}", f->path, why));
}

bool ScriptFileTable::read_all(File& f, const char* fn, std::string& out) {
  if (f.writer) {
    run_.console->once(fmt::format("[error] {}: {} is not open for reading", fn, f.path));
    return false;
  }
  char chunk[65536];
  while (out.size() < kMaxScriptRead) {
    const std::size_t want = std::min(sizeof chunk, kMaxScriptRead - out.size());
    const std::size_t n = std::fread(chunk, 1, want, f.fp);
    out.append(chunk, n);
    if (n < want) {
      if (std::ferror(f.fp)) {
        run_.console->once(fmt::format("[error] {}: {}: {}", fn, f.path, std::strerror(errno)));
        std::clearerr(f.fp);
        out.clear();
        return false;
      }
      break;
    }
  }
  return true;
}

std::string ScriptFileTable::read_text(std::int32_t handle, const std::string& label) {
  TextEncoding enc = TextEncoding::utf8;
  if (!encoding_for(label, enc))
    run_.console->once(fmt::format("[warn] unsupported encoding \"{}\": UTF-8 is used instead", label));
  File* f = find(handle);
  if (!f) return {};
  std::string bytes;
  if (!read_all(*f, "file_system_read_text", bytes)) return {};
  return decode_text(bytes, enc);
}

std::vector<std::uint8_t> ScriptFileTable::read_binary(std::int32_t handle) {
  File* f = find(handle);
  if (!f) return {};
  std::string bytes;
  if (!read_all(*f, "file_system_read_binary", bytes)) return {};
  return {bytes.begin(), bytes.end()};
}

void ScriptFileTable::write_bytes(std::int32_t handle, std::string_view bytes, const char* fn) {
  File* f = find(handle);
  if (!f) return;
  if (!f->writer) {
    run_.console->once(fmt::format("[error] {}: {} is open for reading", fn, f->path));
    return;
  }
  std::string why;
  bool ok = true;
  if (f->buffer.size() + bytes.size() > kScriptWriteBuffer) ok = f->flush(why);
  if (ok && bytes.size() >= kScriptWriteBuffer) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), f->fp) != bytes.size() || std::fflush(f->fp) != 0) {
      ok = false;
      why = std::strerror(errno);
    }
  } else if (ok) {
    f->buffer.append(bytes);
  }
  if (!ok) run_.console->once(fmt::format("[error] {}: {}: {}", fn, f->path, why));
}

void ScriptFileTable::write_text(std::int32_t handle, const std::string& text, const std::string& label) {
  TextEncoding enc = TextEncoding::utf8;
  if (!encoding_for(label, enc))
    run_.console->once(fmt::format("[warn] unsupported encoding \"{}\": UTF-8 is used instead", label));
  write_bytes(handle, encode_text(text, enc), "file_system_write_text");
}

void ScriptFileTable::write_binary(std::int32_t handle, const std::vector<double>& numbers) {
  std::string bytes;
  bytes.reserve(numbers.size());
  for (double d : numbers) bytes += static_cast<char>(script_byte(d));
  write_bytes(handle, bytes, "file_system_write_binary");
}

void ScriptFileTable::write_binary_bytes(std::int32_t handle, std::string_view bytes) {
  write_bytes(handle, bytes, "file_system_write_binary");
}

}  // namespace quarvel::scriptlib
