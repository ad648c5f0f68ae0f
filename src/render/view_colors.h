#pragma once
// Colours of the 3D view: the volume colour per DisplayColor, the fixed tree
// palette, and the size-seeded shape colour.

#include <array>
#include <cstddef>

#include "dataobjects/param_pack.h"

using Rgb = std::array<double, 3>;
using Rgb8 = std::array<unsigned char, 3>;

// Colour at the high end of a volume's ramp; values outside 0..4 give white.
Rgb display_color_rgb(int displayColor);

// Tree palette of 19 colours, indexed by the tree's position modulo 19.
Rgb8 tree_color(std::size_t index);

// Seeds the C generator with the point count and draws r, g, b in 0..254 until
// the colour is not dark (r < 25 and g < 25 and b < 50 are drawn again), so
// shapes of equal size get equal colours.
Rgb8 random_shape_color(std::size_t pointCount);

// The next colour of the C generator by the same rule, without seeding it.
Rgb8 next_random_color();
