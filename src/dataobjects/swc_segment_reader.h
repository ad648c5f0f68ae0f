#pragma once
// The SWC line grammar shared by the shape reader and the tree reader: a file
// is cut into segments (unbranched runs of points); what a stored segment
// becomes is the caller's business.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dataobjects/shape_objects.h"

// Values of one scanned SWC line; a field that does not scan keeps the value
// of the previous line of the same file (0 before the first).
struct SwcLine {
  int id = 0;
  int type = 0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double radius = 0.0;
  int parent = 0;
};

struct SwcSegment {
  std::vector<Point5D> points;
  bool finishedAtCut = true;  // false for the segment under way at the end of the file
  int cutType = 0;            // type field of the line that made the cut
};

struct SwcReadResult {
  bool opened = false;
  bool valid = false;    // opened, read to the end and every parent named a point read before
  std::string problem;   // console detail when not valid (opened but unreadable or malformed)
  std::vector<SwcSegment> segments;  // the stored segments, in the order they were finished
  SwcLine lastLine;                  // the values after the last line that was not skipped
  std::size_t pointCount = 0;        // points read (lines not skipped)
};

// Calls `handle` for every line of `text` as a C line buffer of `bufferSize`
// bytes delivers it: a longer line comes in pieces of at most bufferSize - 1
// characters. A carriage return right before a line feed is dropped first.
// The pieces keep their line feed when it fits.
void ForEachBufferLine(const std::string& text, std::size_t bufferSize,
                       const std::function<void(const std::string&)>& handle);

// True for lines the SWC readers skip: first character line feed, '#', '/' or '\'.
bool IsSkippedSwcLine(const std::string& line);

// One conversion of a "%d" or "%lf" scan: skips white space, converts, and
// advances `cursor` past the field. On failure the value and cursor stay.
// Out-of-range integers are clamped, so every input has a defined result.
bool ScanSwcInt(const char*& cursor, int& value);
bool ScanSwcDouble(const char*& cursor, double& value);

// Scans a line of `text` into `line` with "%d %d %lf %lf %lf %lf %d".
void ScanSwcLine(const std::string& text, SwcLine& line);

SwcReadResult ParseSwcText(const std::string& text);
// Reads the file by the grammar; `opened` is false when it cannot be opened.
SwcReadResult ReadSwcFile(const std::string& path);

// Reads a whole file as bytes; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& contents, bool& opened);
