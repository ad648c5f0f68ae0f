#pragma once
// Output-stream manipulators that switch the console colour with ANSI escapes.

#include <ostream>
#include <string>

std::ostream& red(std::ostream& os);     // error lines
std::ostream& green(std::ostream& os);   // step banners and totals
std::ostream& yellow(std::ostream& os);  // warnings
std::ostream& blue(std::ostream& os);    // counters
std::ostream& reset(std::ostream& os);   // back to the default colours

// The tracing code's error line: red "error in <line> <where>" reset, newline.
std::string error_in_line(int line, const std::string& where);

// The text with every ANSI control sequence (ESC '[', parameters, final
// byte) and any lone escape character taken out: what a console line says,
// for places that are not a console.
std::string without_colours(const std::string& text);
