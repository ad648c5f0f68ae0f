#pragma once
// The main-branch cascade as it ran before its renumbering was cut down to
// the trees a pass touches: the whole set renumbered after every big tree.
// Kept as the reference the pass is checked and timed against.

#include "joint/joint.h"

void reference_modify_main_branches(Joint& joint, int& pass);
