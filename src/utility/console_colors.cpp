/*
 * Writes fixed ANSI escape strings into a stream and strips such strings from text again. Nothing
 * remembers the current colour, so whoever switches it on has to send reset.
 */
#include "utility/console_colors.h"

std::ostream& red(std::ostream& os) { return os << "\033[0;1;31m"; }
std::ostream& green(std::ostream& os) { return os << "\033[0;1;32m"; }
std::ostream& yellow(std::ostream& os) { return os << "\033[0;1;33m"; }
std::ostream& blue(std::ostream& os) { return os << "\033[0;1;34m"; }
std::ostream& reset(std::ostream& os) { return os << "\033[0m"; }

std::string error_in_line(int line, const std::string& where) {
  return "\033[0;1;31merror in " + std::to_string(line) + " " + where + "\033[0m\n";
}

std::string without_colours(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\033') {
      plain += text[i];
      continue;
    }
    // An escape without '[' loses just itself. With it, i lands on the final byte:
    // "\033[0;1;31mab" becomes "ab". An unterminated sequence takes the rest of the text with it.
    if (i + 1 < text.size() && text[i + 1] == '[') {
      // Parameter and intermediate bytes up to the final byte (0x40..0x7E).
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      i = j < text.size() ? j : text.size() - 1;
    }
  }
  return plain;
}
