#pragma once
// The part view's geometry: an image of X x Y x Z voxels is divided into
// 4 x 4 x 4 parts of (X div 4) x (Y div 4) x (Z div 4) voxels (voxels beyond
// four quarters belong to no part); part n is the block (n mod 4,
// (n div 4) mod 4, n div 16). Shapes are in shape coordinates, twice the
// voxel index in x and y and four times in z.

#include <array>
#include <memory>

#include "dataobjects/shape_objects.h"
#include "dataobjects/volume.h"

constexpr int kPartCount = 64;

// (bx, by, bz) of part n.
std::array<int, 3> part_block(int n);

// Quarter sizes of the image on each axis.
std::array<int, 3> part_size(const Volume<unsigned short>& image);

// The voxels of part n as a volume of their own, named by the decimal text of
// n; resolution kept. A quarter size of 0 gives a volume without voxels.
std::shared_ptr<Volume<unsigned short>> cut_part_volume(const Volume<unsigned short>& image, int n);

// The points of each shape inside part n's shape box (bounds included) as a
// new cluster: a shape with such points gives one shape of them in their
// order, its group the shape's index; others give nothing.
std::shared_ptr<FiberShapeCluster> cut_part_shapes(const FiberShapeCluster& shapes, int n, int qx, int qy, int qz);
