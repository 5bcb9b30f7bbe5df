/*
 * Turns a requested script name into a path in the library folder and replaces files there by way
 * of a temporary name. script_path runs checked_script_name first and asks stays_inside only when
 * the joined path is itself a link. write_file_atomic makes neither check, so its caller must have
 * settled the file name beforehand. Refused names and failed system calls come back as error text.
 */
#include "scriptlib/library_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "scriptlib/script_header.h"

namespace quarvel::scriptlib::library {
namespace {

namespace fs = std::filesystem;

bool has_js_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // The last dot decides, so "uart.js.txt" is judged by "txt"; a dot that starts the name opens no
  // extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  return ext.size() == 2 && (ext[0] == 'j' || ext[0] == 'J') && (ext[1] == 's' || ext[1] == 'S');
}

bool plain_component(std::string_view name) {
  if (name.empty() || name.starts_with('.')) return false;
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  if (name.find("..") != std::string_view::npos) return false;
  // Read as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative and count
  // as below 0x20.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

Result<std::string, std::string> checked_script_name(std::string_view requested) {
  std::string_view name = trim_unicode(requested);
  if (name.empty()) return err(std::string("empty file name"));
  if (!plain_component(name)) return err(fmt::format("invalid script file name: {}", requested));
  if (!has_js_extension(name)) return err(fmt::format("not a .js file: {}", requested));
  return std::string(name);
}

bool stays_inside(const fs::path& dir, const fs::path& p) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(dir, ec);
  if (ec) return false;
  const fs::path target = fs::weakly_canonical(p, ec);
  if (ec) return false;
  auto r = root.begin(), t = target.begin();
  // Compared component by component: against "/lib" the path "/library/x.js" fails at "library",
  // where a text prefix test would accept it.
  for (; r != root.end(); ++r, ++t) {
    if (r->empty()) continue;
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

Result<fs::path, std::string> script_path(const fs::path& dir, std::string_view requested) {
  auto name = checked_script_name(requested);
  if (!name) return err(name.error());
  fs::path p = dir / *name;
  std::error_code ec;
  // symlink_status looks at the link and not its target; a regular or missing file skips the
  // check, since its checked name cannot leave the folder.
  if (fs::is_symlink(fs::symlink_status(p, ec)) && !stays_inside(dir, p))
    return err(fmt::format("invalid script file name: {}", requested));
  return p;
}

Result<void, std::string> write_file_atomic(const fs::path& dir, std::string_view file_name, std::string_view bytes) {
  const fs::path target = dir / std::string(file_name);
  const fs::path part = dir / (std::string(file_name) + ".part");
  // Created afresh: a leftover (or a link planted there) is removed first,
  // never followed, and the new file is never opened through a link.
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) return err(std::string(std::strerror(errno)));
  {
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return err(std::string(std::strerror(errno)));
    std::string_view rest = bytes;
    int failed = 0;
    while (!rest.empty()) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed = errno;
        break;
      }
      // A write may take only part of the bytes, so the loop goes on with what is left.
      rest.remove_prefix(static_cast<size_t>(n));
    }
    // An earlier write error is kept in preference to the one from close.
    if (::close(fd) != 0 && !failed) failed = errno;
    if (failed) {
      ::unlink(part.c_str());
      return err(std::string(std::strerror(failed)));
    }
  }
  std::error_code ec;
  // Both names share a folder, so this is a plain rename: readers find the old content or the new.
  fs::rename(part, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return err(ec.message());
  }
  return {};
}

}  // namespace quarvel::scriptlib::library
