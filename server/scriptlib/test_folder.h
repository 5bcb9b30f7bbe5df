// A fresh folder per test, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace quarvel::scriptlib::testing {

// Owns a folder under the system's temporary directory and deletes it with its contents when the
// test ends.
class TestFolder {
 public:
  TestFolder() {
    std::random_device rd;
    // Two random numbers in the name keep test processes running side by side apart.
    path_ = std::filesystem::temp_directory_path() / ("quarvel-scriptlib-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    std::error_code ec;
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

  void write(std::string_view name, std::string_view text) const {
    // Binary mode keeps line ends and zero bytes as given.
    std::ofstream out(path_ / std::string(name), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  std::string read(std::string_view name) const {
    // A missing file reads as an empty string, just like an empty one.
    std::ifstream in(path_ / std::string(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::filesystem::path path_;
};

}  // namespace quarvel::scriptlib::testing
