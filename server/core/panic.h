// A broken invariant: the equivalent of a panic. It ends the task or thread it
// happens in (the catching wrapper around every task reports it); it is never
// a reachable user error.
#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>

namespace quarvel {

#if defined(__cpp_lib_source_location)
using PanicSite = std::source_location;
#else
// clang 14 over libstdc++ 12 (the fuzz build) has no std::source_location,
// but has the location builtins it is made of.
struct PanicSite {
  const char* file = "";
  uint32_t line_no = 0;
  uint32_t column_no = 0;

  static PanicSite current(const char* file = __builtin_FILE(), uint32_t line = __builtin_LINE(),
                           uint32_t column = __builtin_COLUMN()) noexcept {
    return {file, line, column};
  }
  const char* file_name() const noexcept { return file; }
  uint32_t line() const noexcept { return line_no; }
  uint32_t column() const noexcept { return column_no; }
};
#endif

class ContractViolation : public std::logic_error {
 public:
  explicit ContractViolation(const std::string& text, PanicSite where = PanicSite::current())
      : std::logic_error(text), where_(where) {}
  // Where panic was called.
  const PanicSite& where() const noexcept { return where_; }

 private:
  PanicSite where_;
};

[[noreturn]] inline void panic(const std::string& text, PanicSite where = PanicSite::current()) {
  throw ContractViolation(text, where);
}

}  // namespace quarvel
