/*
 * Supplies colours for volumes, trees and shapes. The first two come from fixed choices, while
 * shape colours come from the C generator, whose state is shared by the whole process.
 */
#include "render/view_colors.h"

#include <cstdlib>

Rgb display_color_rgb(int displayColor) {
  switch (displayColor) {
    case Blue: return {0.0, 0.75, 1.0};
    case Green: return {0.24, 0.7, 0.44};
    case Brown: return {0.92, 0.64, 0.38};
    case Red: return {1.0, 0.0, 0.0};
    default: return {1.0, 1.0, 1.0};
  }
}

Rgb8 tree_color(std::size_t index) {
  static const Rgb8 table[19] = {
      {0, 255, 255},   {255, 228, 196}, {255, 193, 93},  {28, 134, 238},  {255, 106, 106},
      {255, 130, 171}, {0, 139, 69},    {255, 0, 0},     {255, 246, 143}, {255, 255, 0},
      {255, 185, 15},  {193, 255, 193}, {152, 245, 255}, {0, 255, 0},     {255, 250, 250},
      {255, 20, 147},  {131, 111, 255}, {255, 130, 71},  {155, 48, 255}};
  return table[index % 19];
}

Rgb8 random_shape_color(std::size_t pointCount) {
  // Seeding restarts the shared sequence, so later next_random_color calls continue from this
  // point count.
  std::srand(static_cast<unsigned>(pointCount));
  return next_random_color();
}

Rgb8 next_random_color() {
  int r = 0, g = 0, b = 0;
  do {
    r = std::rand() % 255;
    g = std::rand() % 255;
    b = std::rand() % 255;
  } while (r < 25 && g < 25 && b < 50);
  return {static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b)};
}
