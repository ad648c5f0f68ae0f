/*
 * Puts SWC files on disk in three steps: opening makes missing parent folders and empties the
 * target, each line is appended as formatted text, and closing decides whether the file counts as
 * written. Failed steps print one red report that returns false, so callers can return it
 * directly. Ids and parents come from the caller unchecked.
 */
#include "joint/io/swc_result_file.h"

#include <charconv>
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
    // Success is judged by the folder being there, not by ec, so one made meanwhile by another
    // process is accepted.
    if (!std::filesystem::is_directory(parent, ec)) return report_unwritable(path);
  }
  out.open(path, std::ios::out | std::ios::trunc);
  if (!out.is_open()) return report_unwritable(path);
  return true;
}

bool close_swc_file(std::ofstream& out, const std::string& path) {
  if (!out.is_open()) return false;
  out.flush();
  // Flushing first brings errors of still buffered lines into the state read here.
  const bool ok = static_cast<bool>(out);
  out.close();
  if (!ok || out.fail()) return report_unwritable(path);
  return true;
}

void write_swc_line(std::ostream& out, int id, double x, double y, double z, int parent) {
  // Ample room: two ints of up to 11 characters, three numbers of up to 13 such as -1.23457e-308,
  // and 9 for separators and newline make 70.
  char line[160];
  char* at = line;
  char* const end = line + sizeof(line);
  const auto put_int = [&](int v) { at = std::to_chars(at, end, v).ptr; };
  const auto put_double = [&](double v) { at = std::to_chars(at, end, v, std::chars_format::general, 6).ptr; };
  const auto put_text = [&](const char* text) {
    while (*text != '\0') *at++ = *text++;
  };
  put_int(id);
  put_text(" 0 ");
  put_double(x);
  put_text(" ");
  put_double(y);
  put_text(" ");
  put_double(z);
  put_text(" 0 ");
  put_int(parent);
  *at++ = '\n';
  out.write(line, at - line);
}
