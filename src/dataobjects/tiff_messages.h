#pragma once
// libtiff's warnings and errors while a stack is read: routed to a handler of
// the file being read instead of libtiff's process-wide one, so each distinct
// message is printed once with the file's name, and the reader can tell a
// real error (a directory that cannot be fetched) from the end of the stack.

#include <set>
#include <string>

#include <tiffio.h>

class TiffMessages {
public:
  // quiet: collect only (opening a file to test it prints nothing).
  explicit TiffMessages(std::string path, bool quiet = false);

  // TIFFOpen with this object as the handle's warning and error handler; it
  // must outlive the handle.
  TIFF* open(const char* mode);

  void set_quiet(bool quiet) { m_quiet = quiet; }

  // Errors reported since the last call.
  int take_errors();

  void on_message(bool error, const char* module, const char* format, va_list args);

private:
  std::string m_path;
  bool m_quiet;
  int m_errors = 0;
  std::set<std::string> m_printed;
};
