// A broken invariant: the equivalent of a panic. It ends the task or thread it
// happens in (the catching wrapper around every task reports it); it is never
// a reachable user error.
#pragma once

#include <stdexcept>
#include <string>

namespace quarvel {

class ContractViolation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

[[noreturn]] inline void panic(const std::string& text) { throw ContractViolation(text); }

}  // namespace quarvel
