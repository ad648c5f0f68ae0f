// The patch grid from the file names: three numbers per name, the lattice the
// names share, the bounds and every cell between them in combining order.

#include "pipeline/pipe_line.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>

#include "joint/model/joint_param.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

// In mode 0 neighbouring cells lie this far apart on each axis, and the residues that decide which
// names share a lattice are taken modulo the same number.
constexpr int kGridStep = 487;
// A limit for each axis and for the whole grid; exactly this many cells still pass.
constexpr std::int64_t kMaxCells = 1000000;

enum class FieldResult { ok, no_digits, out_of_range };

// The standard string-to-int reading of one field: leading blanks and a sign
// accepted, trailing non-digits ignored; no digit or a value beyond 32 bits
// fails.
FieldResult read_field(const std::string& text, int& value) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return FieldResult::no_digits;
  std::int64_t v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + (text[i] - '0');
    // Tested after each digit, so v stays small enough for 64 bits however long the field is. One
    // more than the largest int is let through here because "-2147483648" is valid once its sign
    // is applied; the check after the loop turns down the positive 2147483648.
    if (v > static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1) return FieldResult::out_of_range;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return FieldResult::out_of_range;
  // Written on success only, so after a failure the caller's variable keeps its old value.
  value = static_cast<int>(v);
  return FieldResult::ok;
}

// Up to three numbers from the name's start, each field ended by "_" or ".".
// False (after its line) when the name gives no three numbers.
bool read_name_numbers(const std::string& name, std::array<int, 3>& out) {
  int found = 0;
  std::size_t start = 0;
  // A field counts only when its separator is met: "12_34_56.swc" gives 12, 34 and 56, the dot
  // closing the third, while "12_34_56" gives two numbers and is refused. Text after the third
  // separator is not looked at.
  for (std::size_t i = 0; i < name.size() && found < 3; ++i) {
    if (name[i] != '_' && name[i] != '.') continue;
    int v = 0;
    const FieldResult r = read_field(name.substr(start, i - start), v);
    if (r != FieldResult::ok) {
      std::cout << yellow << name
                << (r == FieldResult::no_digits ? ": a field has no digits" : ": a number does not fit 32 bits")
                << "; the file is skipped." << reset << std::endl;
      // `out` may already hold the earlier fields here, so the caller must not use it after false.
      return false;
    }
    out[static_cast<std::size_t>(found++)] = v;
    start = i + 1;
  }
  if (found != 3) {
    std::cout << error_in_line(1048, "PipeLine::list2para");
    return false;
  }
  return true;
}

// The % of a negative number is zero or negative in C++, hence the second step: -10 gives -10,
// then 477, the same residue as 477 itself. Results lie in 0 to 486, so origins on both sides of
// zero can share a lattice.
int residue(int v) { return ((v % kGridStep) + kGridStep) % kGridStep; }

// The residue mod the grid step most names share on one axis; among equal
// counts the one holding the anchor (the largest value when `from_top`, else
// the smallest), so a grid on one lattice is read from its anchors.
int lattice_residue(const std::vector<std::array<int, 3>>& origins, std::size_t axis, bool from_top) {
  // With x values 0, 487, 974 and 100, residue 0 has count 3 and anchor 974 when `from_top`,
  // residue 100 has count 1, and 0 wins. With only 0 and 100 the counts tie and the larger anchor,
  // 100, wins from the top. Two residues can't have equal anchors, so the map's order does not
  // decide the result.
  std::map<int, std::pair<int, int>> seen;  // residue -> (count, anchor value)
  for (const auto& o : origins) {
    const int v = o[axis];
    auto it = seen.find(residue(v));
    if (it == seen.end()) {
      seen.emplace(residue(v), std::make_pair(1, v));
      continue;
    }
    ++it->second.first;
    it->second.second = from_top ? std::max(it->second.second, v) : std::min(it->second.second, v);
  }
  int best = 0;
  std::pair<int, int> best_entry{0, 0};
  for (const auto& [r, entry] : seen) {
    const bool better = entry.first > best_entry.first ||
                        (entry.first == best_entry.first &&
                         (from_top ? entry.second > best_entry.second : entry.second < best_entry.second));
    if (best_entry.first == 0 || better) {
      best = r;
      best_entry = entry;
    }
  }
  return best;
}

}  // namespace

// Gives bare file names, not paths, from this one folder without its subfolders; an empty pattern
// takes every name. False means either that the folder could not be opened or that nothing was
// left to list.
bool PipeLine::list_patch_files(std::string folder, std::vector<std::string>& out, std::string pattern) {
  namespace fs = std::filesystem;
  out.clear();
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder), ec);
  if (ec) return false;
  for (const fs::directory_entry& entry : it) {
    std::error_code file_ec;
    if (!entry.is_regular_file(file_ec)) continue;
    const std::string name = entry.path().filename().string();
    if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
    // Opening the file is the test for readability; one that can't be opened is left out without a
    // message.
    if (!std::ifstream(entry.path())) continue;
    out.push_back(name);
  }
  // A directory is read in no fixed order, so sorting makes the list repeatable. It sorts as text:
  // "1000_0_0.swc" comes before "974_0_0.swc".
  std::sort(out.begin(), out.end());
  return !out.empty();
}

// The two outputs run in parallel: cell_names[i] is the name of origins[i]. Only the bounds of the
// names matter, so a duplicate name adds no cell and a gap inside the bounds still gets one. A
// mode other than 0 or 1 leaves both lists empty.
void PipeLine::list2para(std::vector<std::string>& cell_names, std::vector<std::array<int, 3>>& origins,
                         std::vector<std::string> file_names) {
  cell_names.clear();
  origins.clear();
  std::vector<std::array<int, 3>> named;
  std::vector<std::string> kept_names;
  for (const std::string& name : file_names) {
    std::array<int, 3> o{};
    if (!read_name_numbers(name, o)) continue;
    named.push_back(o);
    kept_names.push_back(name);
  }

  const int mode = joint_param().grid_index_mode;
  // The mode 0 walk starts at the largest x and the smallest y and z and moves in whole grid
  // steps. A stray name at such an end would shift every cell away from the real origins, so names
  // off the common lattice go before the bounds are taken. The `from_top` arguments match those
  // starting ends.
  if (mode == 0 && !named.empty()) {
    const std::array<int, 3> lattice{lattice_residue(named, 0, true), lattice_residue(named, 1, false),
                                     lattice_residue(named, 2, false)};
    std::vector<std::array<int, 3>> on_lattice;
    for (std::size_t i = 0; i < named.size(); ++i) {
      const auto& o = named[i];
      if (residue(o[0]) == lattice[0] && residue(o[1]) == lattice[1] && residue(o[2]) == lattice[2]) {
        on_lattice.push_back(o);
      } else {
        std::cout << yellow << kept_names[i] << " lies off the grid of the other patches; the file is skipped."
                  << reset << std::endl;
      }
    }
    named.swap(on_lattice);
  }

  int min_x = 10000000, min_y = 100000000, min_z = 100000000;
  int max_x = -10000000, max_y = -100000000, max_z = -100000000;
  for (const auto& o : named) {
    min_x = std::min(min_x, o[0]);
    min_y = std::min(min_y, o[1]);
    min_z = std::min(min_z, o[2]);
    max_x = std::max(max_x, o[0]);
    max_y = std::max(max_y, o[1]);
    max_z = std::max(max_z, o[2]);
  }
  // Printed before the empty check, so when no name is kept the line shows the starting values.
  std::cout << min_x << " " << min_y << " " << min_z << " " << max_x << " " << max_y << " " << max_z << std::endl;
  if (named.empty() || (mode != 0 && mode != 1)) return;

  const std::int64_t step = mode == 0 ? kGridStep : 1;
  // Both ends count: 0 to 974 in steps of 487 gives 974 / 487 + 1 = 3. The subtraction is done in
  // 64 bits because the distance between two ints may not fit in an int.
  auto count = [step](int lo, int hi) { return (static_cast<std::int64_t>(hi) - lo) / step + 1; };
  const std::int64_t nx = count(min_x, max_x), ny = count(min_y, max_y), nz = count(min_z, max_z);
  // Checked factor by factor, so no product can overflow.
  if (nx > kMaxCells || ny > kMaxCells || nz > kMaxCells || nx * ny > kMaxCells || nx * ny * nz > kMaxCells) {
    std::ostringstream line;
    line << red << "the patch grid spans " << nx << " x " << ny << " x " << nz << " cells, more than " << kMaxCells
         << "; nothing is traced." << reset << "\n";
    // Does not return, so an oversized grid is refused before any cell is stored.
    fail_stage(line.str());
  }
  auto add = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
    const std::array<int, 3> o{static_cast<int>(x), static_cast<int>(y), static_cast<int>(z)};
    cell_names.push_back(std::to_string(o[0]) + "_" + std::to_string(o[1]) + "_" + std::to_string(o[2]));
    origins.push_back(o);
  };
  // x runs downwards in mode 0 and upwards in mode 1, with z fastest in both. For x 487 to 974, y
  // 0 to 487 and z 0, mode 0 gives 974_0_0, 974_487_0, 487_0_0, 487_487_0. The 64-bit loop
  // variables can step past the int range and still end the loop.
  if (mode == 0) {
    for (std::int64_t x = max_x; x >= min_x; x -= step)
      for (std::int64_t y = min_y; y <= max_y; y += step)
        for (std::int64_t z = min_z; z <= max_z; z += step) add(x, y, z);
  } else {
    for (std::int64_t x = min_x; x <= max_x; ++x)
      for (std::int64_t y = min_y; y <= max_y; ++y)
        for (std::int64_t z = min_z; z <= max_z; ++z) add(x, y, z);
  }
}
