// Files for a test: a directory removed with everything in it at the end.
#pragma once

#include "files.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kaflo_test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // Writes bytes to a file in the directory and returns its path.
    std::string file(std::string_view name, std::string_view bytes) const;
    // Makes a FIFO in the directory and returns its path.
    std::string fifo(std::string_view name) const;
    [[nodiscard]] const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace kaflo_test
