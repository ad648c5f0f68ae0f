/*
 * Turns SWC text into segments of points. ReadSwcFile loads the whole file and passes it to
 * ParseSwcText, which scans it piece by piece and extends the current segment while each id is its
 * parent plus one. Any other line closes that segment and opens a new one at the parent's point.
 * Failures come back in the result's opened, valid and problem fields.
 */
#include "dataobjects/swc_segment_reader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

void ForEachBufferLine(const std::string& text, std::size_t bufferSize,
                       const std::function<void(const std::string&)>& handle) {
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    clean.push_back(text[i]);
  }
  // One character is set aside, as for a C buffer's terminator: size 256 gives pieces of up to
  // 255, so a 300-character line arrives as 255 and 45. The minimum of 1 keeps the loop advancing.
  const std::size_t maxChars = bufferSize > 1 ? bufferSize - 1 : 1;
  std::size_t pos = 0;
  while (pos < clean.size()) {
    std::size_t end = pos;
    while (end < clean.size() && end - pos < maxChars) {
      if (clean[end++] == '\n') break;
    }
    handle(clean.substr(pos, end - pos));
    pos = end;
  }
}

bool IsSkippedSwcLine(const std::string& line) {
  if (line.empty()) return true;
  const char c = line[0];
  return c == '\n' || c == '#' || c == '/' || c == '\\';
}

// Moves the cursor and sets the value only when a number was read; values beyond int are clamped
// to its limits.
bool ScanSwcInt(const char*& cursor, int& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(cursor, &end, 10);
  if (end == cursor) return false;
  if (v > INT_MAX)
    value = INT_MAX;
  else if (v < INT_MIN)
    value = INT_MIN;
  else
    value = static_cast<int>(v);
  cursor = end;
  return true;
}

bool ScanSwcDouble(const char*& cursor, double& value) {
  char* end = nullptr;
  const double v = std::strtod(cursor, &end);
  if (end == cursor) return false;
  value = v;
  cursor = end;
  return true;
}

void ScanSwcLine(const std::string& text, SwcLine& line) {
  // The fields stop at an embedded NUL, as a C scan of the buffer would.
  const char* p = text.c_str();
  if (*p == ' ') ++p;
  // The chain stops at the first field that cannot be read, leaving it and the later ones as they
  // were in line.
  ScanSwcInt(p, line.id) && ScanSwcInt(p, line.type) && ScanSwcDouble(p, line.x) &&
      ScanSwcDouble(p, line.y) && ScanSwcDouble(p, line.z) && ScanSwcDouble(p, line.radius) &&
      ScanSwcInt(p, line.parent);
}

SwcReadResult ParseSwcText(const std::string& text) {
  SwcReadResult result;
  result.opened = true;
  result.valid = true;
  std::vector<Point5D> read;  // every point, by position (parent values count from 1)
  std::vector<Point5D> segment;
  // One SwcLine serves all pieces, so a field missing from a line keeps the value of an earlier
  // one.
  SwcLine line;
  std::size_t lineNumber = 0;

  ForEachBufferLine(text, 256, [&](const std::string& piece) {
    ++lineNumber;
    // The splitter cannot be stopped early, so after a failure the remaining pieces are ignored
    // here.
    if (!result.valid || IsSkippedSwcLine(piece)) return;
    ScanSwcLine(piece, line);
    const Point5D point{line.x, line.y, line.z, line.radius, 0.0};
    read.push_back(point);
    // Id 5 with parent 4 continues the segment; id 9 with parent 4 cuts it. The 64-bit sum keeps a
    // parent of INT_MAX from overflowing.
    const bool cut = line.parent == -1 ||
                     static_cast<std::int64_t>(line.id) != static_cast<std::int64_t>(line.parent) + 1;
    if (cut) {
      if (line.parent != -1 &&
          (line.parent < 1 || static_cast<std::size_t>(line.parent) > read.size())) {
        // The new segment would start at a point that was never read.
        result.valid = false;
        result.problem = "line " + std::to_string(lineNumber) + ": parent " +
                         std::to_string(line.parent) + " names no point read before it";
        return;
      }
      if (segment.size() > 1) {
        SwcSegment finished;
        finished.points = std::move(segment);
        finished.finishedAtCut = true;
        // The type comes from the line that made the cut, not from the segment's own points.
        finished.cutType = line.type;
        result.segments.push_back(std::move(finished));
      }
      segment.clear();
      segment.reserve(2);  // every segment holds at least its first point and this one
      // Parents are looked up by reading position, not by id: parent 4 takes read[3]. A root goes
      // in here and again below, so its segment starts with the same point twice.
      segment.push_back(line.parent == -1 ? point : read[static_cast<std::size_t>(line.parent) - 1]);
    }
    segment.push_back(point);
  });

  result.lastLine = line;
  result.pointCount = read.size();
  // The tail needs at least four entries: a root and two followers make four, as the root counts
  // twice, while a root and one follower are dropped.
  if (result.valid && segment.size() > 3) {
    SwcSegment last;
    last.points = std::move(segment);
    last.finishedAtCut = false;
    last.cutType = 0;
    result.segments.push_back(std::move(last));
  }
  // An invalid file hands out no partial segments, though pointCount and lastLine stay set.
  if (!result.valid) result.segments.clear();
  return result;
}

bool ReadWholeFile(const std::string& path, std::string& contents, bool& opened) {
  contents.clear();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  opened = static_cast<bool>(file);
  if (!file) return false;
  char buffer[1 << 16];
  while (true) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    contents.append(buffer, n);
    // A short read means end of file or an error; ferror below tells them apart.
    if (n < sizeof buffer) break;
  }
  return !std::ferror(file.get());
}

SwcReadResult ReadSwcFile(const std::string& path) {
  std::string text;
  bool opened = false;
  if (!ReadWholeFile(path, text, opened)) {
    SwcReadResult failed;
    failed.opened = opened;
    failed.valid = false;
    if (opened) failed.problem = "read error";
    return failed;
  }
  return ParseSwcText(text);
}
