/*
 * Holds the single compiled copy of each volume type that volume.h declares extern.
 */
#include "dataobjects/volume.h"

template class Volume<unsigned char>;
template class Volume<unsigned short>;
template class Volume<int>;
template class Volume<float>;
template class Volume2<unsigned char>;

std::shared_ptr<Volume<int>> make_int_volume() { return std::make_shared<Volume<int>>(); }
