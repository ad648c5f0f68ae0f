#include "utility/console_colors.h"

std::ostream& red(std::ostream& os) { return os << "\033[0;1;31m"; }
std::ostream& green(std::ostream& os) { return os << "\033[0;1;32m"; }
std::ostream& yellow(std::ostream& os) { return os << "\033[0;1;33m"; }
std::ostream& blue(std::ostream& os) { return os << "\033[0;1;34m"; }
std::ostream& reset(std::ostream& os) { return os << "\033[0m"; }

std::string error_in_line(int line, const std::string& where) {
  return "\033[0;1;31merror in " + std::to_string(line) + " " + where + "\033[0m\n";
}
