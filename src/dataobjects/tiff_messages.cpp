/*
 * Ties libtiff's messages for one handle to one object. The open call registers two callbacks with
 * the object as user pointer, and both forward to a shared method that counts errors and prints
 * each distinct line once.
 */
#include "dataobjects/tiff_messages.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <utility>

namespace {

int error_handler(TIFF*, void* user, const char* module, const char* format, va_list args) {
  static_cast<TiffMessages*>(user)->on_message(true, module, format, args);
  return 1;  // handled: libtiff's global handler stays silent
}

int warning_handler(TIFF*, void* user, const char* module, const char* format, va_list args) {
  static_cast<TiffMessages*>(user)->on_message(false, module, format, args);
  return 1;
}

}  // namespace

TiffMessages::TiffMessages(std::string path, bool quiet) : m_path(std::move(path)), m_quiet(quiet) {}

TIFF* TiffMessages::open(const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, error_handler, this);
  TIFFOpenOptionsSetWarningHandlerExtR(options, warning_handler, this);
  TIFF* tif = TIFFOpenExt(m_path.c_str(), mode, options);
  // The options serve only the open call; the handle keeps its own copy of the handlers.
  TIFFOpenOptionsFree(options);
  return tif;
}

int TiffMessages::take_errors() { return std::exchange(m_errors, 0); }

void TiffMessages::on_message(bool error, const char* module, const char* format, va_list args) {
  // Counting precedes the quiet and repeat tests, so take_errors also sees errors that are not
  // printed.
  if (error) ++m_errors;
  if (m_quiet) return;
  char text[512];
  // Text is cut at 511 characters, so messages differing only after that count as repeats.
  std::vsnprintf(text, sizeof text, format, args);
  std::string line = error ? "libtiff error: " : "libtiff warning: ";
  if (module && *module) line += std::string(module) + ": ";
  line += text;
  // A damaged tag repeats its warning on every page; once tells the user.
  if (!m_printed.insert(line).second) return;
  std::cout << line << " in " << m_path << "\n";
}
