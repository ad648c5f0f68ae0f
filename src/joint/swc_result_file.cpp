/*
 * Makes folders, opens output files and closes them, returning false on failure so that a caller
 * can stop. Failures that print all go through report_unwritable, whose false return lets a caller
 * report and leave in one statement.
 */
#include "joint/swc_result_file.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "utility/console_colors.h"
#include "utility/file_system_utils.h"

bool report_unwritable(const std::string& path) {
  std::cout << red << path << " cannot be written." << reset << std::endl;
  return false;
}

bool make_result_folder(const std::string& folder) {
  if (folder.empty()) return true;
  if (!create_directory(folder)) return report_unwritable(folder);
  return true;
}

bool open_swc_file(const std::string& path, std::ofstream& out) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
    std::filesystem::create_directories(parent, ec);
    // This second directory test decides success, not the error code, so a folder that exists by
    // now is accepted.
    if (!std::filesystem::is_directory(parent, ec)) return report_unwritable(path);
  }
  out.open(path, std::ios::out | std::ios::trunc);
  if (!out.is_open()) return report_unwritable(path);
  return true;
}

bool close_swc_file(std::ofstream& out, const std::string& path) {
  // A stream that was not open gives false without a message.
  if (!out.is_open()) return false;
  out.flush();
  // The state is read after the flush and again after the close, because either can be the step at
  // which buffered data fails to be written.
  const bool ok = static_cast<bool>(out);
  out.close();
  if (!ok || out.fail()) return report_unwritable(path);
  return true;
}
