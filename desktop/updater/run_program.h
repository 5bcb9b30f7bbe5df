// Runs a program by absolute path with an argument vector and waits for it,
// keeping its error output.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "desktop/core/child_process.h"

namespace quarvel::desktop {

struct ProgramResult {
  ExitStatus status;
  std::string error_output;
};

// The system's error text when the program cannot be started. Standard input
// is /dev/null and standard output is dropped.
std::variant<ProgramResult, std::string> run_program(const std::string& program, const std::vector<std::string>& args);

// The first of the candidates that exists as an executable file.
std::string first_executable(const std::vector<std::string>& candidates);

}  // namespace quarvel::desktop
