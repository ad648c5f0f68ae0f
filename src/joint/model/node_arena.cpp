/*
 * Holds the process-wide node arena, built on the first call and shared by every later one.
 */
#include "joint/model/node_arena.h"

NodeArena& node_arena() {
  static NodeArena arena;
  return arena;
}
