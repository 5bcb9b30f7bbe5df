// A broken invariant: the equivalent of a panic. It ends the task or thread it
// happens in (the catching wrapper around every task reports it); it is never
// a reachable user error.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace quarvel {

class ContractViolation : public std::logic_error {
 public:
  explicit ContractViolation(const std::string& text, std::source_location where = std::source_location::current())
      : std::logic_error(text), where_(where) {}
  // Where panic was called.
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::source_location where_;
};

[[noreturn]] inline void panic(const std::string& text, std::source_location where = std::source_location::current()) {
  throw ContractViolation(text, where);
}

}  // namespace quarvel
