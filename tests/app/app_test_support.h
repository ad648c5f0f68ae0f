#pragma once
// Fixtures of the window and view tests: temporary folders, small stacks and
// SWC files made in the test, captured warning boxes.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "dataobjects/image_writer.h"
#include "dataobjects/volume.h"
#include "gui_test_support/captured_warnings.h"
#include "test_support/temp_test_folder.h"

namespace fs = std::filesystem;

// A folder of its own per test, removed afterwards.
class TempFolder : public TempTestFolder {
public:
  TempFolder() : TempTestFolder("quillmoss_app_") {}
  std::string file(const std::string& name) const { return (path() / name).string(); }
};

// A 16-bit stack, dark but for a bright tube along x through its middle.
inline std::shared_ptr<Volume<unsigned short>> tube_volume(const std::string& name, int x = 64, int y = 64,
                                                           int z = 32, unsigned short bright = 3000) {
  auto volume = std::make_shared<Volume<unsigned short>>();
  volume->SetSize(x, y, z);
  volume->m_fileName = name;
  for (int k = 0; k < z; ++k) {
    for (int j = 0; j < y; ++j) {
      const int dy = j - y / 2, dz = k - z / 2;
      if (dy * dy + dz * dz > 9) continue;
      for (int i = 0; i < x; ++i) volume->m_data[k * volume->m_sliceSize + j * x + i] = bright;
    }
  }
  return volume;
}

// A 64^3 8-bit stack file with one bright tube along x (soft profile, radius
// ~2), enough for seeds.
inline void write_tube_stack(const std::string& path) {
  auto volume = std::make_shared<Volume<unsigned char>>();
  volume->SetSize(64, 64, 64);
  for (int z = 0; z < 64; ++z)
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const double dy = y - 32.0, dz = z - 32.0;
        const double d2 = (x < 8 || x > 56) ? 1e9 : dy * dy + dz * dz;
        const double v = 230.0 * std::exp(-0.5 * d2 / (1.4 * 1.4));
        volume->m_data[z * volume->m_sliceSize + y * 64 + x] = static_cast<unsigned char>(v > 10 ? v : 5);
      }
  ASSERT_TRUE(ImageWriter().WriteTiff(path, volume));
}

// An 8-bit stack file with the same tube as tube_volume (value 255).
inline void write_tube_tiff(const std::string& path, int x = 16, int y = 16, int z = 4) {
  auto volume = std::make_shared<Volume<unsigned char>>();
  volume->SetSize(x, y, z);
  for (int k = 0; k < z; ++k) {
    for (int i = 0; i < x; ++i) volume->m_data[k * volume->m_sliceSize + (y / 2) * x + i] = 255;
  }
  ImageWriter().WriteTiff(path, volume);
}

// A Y-shaped tree: a stem along x that forks into two arms.
inline void write_y_swc(const std::string& path) {
  std::ofstream out(path);
  out << "1 1 10 10 10 1 -1\n"
         "2 3 20 10 10 1 1\n"
         "3 3 30 10 10 1 2\n"
         "4 3 40 20 10 1 3\n"
         "5 3 50 30 10 1 4\n"
         "6 3 40 0 10 1 3\n"
         "7 3 50 -10 10 1 6\n";
}

inline void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
