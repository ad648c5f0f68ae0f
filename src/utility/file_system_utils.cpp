/*
 * Asks the file system through std::filesystem and turns the answer into a bool, a number or a
 * path.
 */
#include "utility/file_system_utils.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "utility/console_colors.h"

namespace fs = std::filesystem;

bool create_directory(std::string path) {
  std::error_code ec;
  if (fs::is_directory(fs::path(path), ec)) return true;
  // The error code is not read here. The check that follows decides, so a folder made meanwhile by
  // another process counts as success.
  fs::create_directories(fs::path(path), ec);
  if (!fs::is_directory(fs::path(path))) {
    std::cout << red << path << " create failed. " << reset << std::endl;
    return false;
  }
  return true;
}

bool create_directory_level(std::string path) {
  std::error_code ec;
  if (fs::is_directory(fs::path(path), ec)) return true;
  fs::create_directory(fs::path(path), ec);
  if (!fs::is_directory(fs::path(path), ec)) {
    std::cout << red << path << " create failed. " << reset << std::endl;
    return false;
  }
  return true;
}

double file_size_kb(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(fs::path(path), ec);
  // A failed query gives the same 0 as an empty file; 1536 bytes give 1.5.
  if (ec) return 0.0;
  return static_cast<double>(size) / 1024.0;
}

fs::path executable_folder() {
  std::error_code ec;
  // On Linux this link names the running binary, whatever the working directory is.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}
