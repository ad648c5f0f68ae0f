#pragma once
// The rule shared by the root repairs: walk a tree's main series from its
// head, score the forks along it (does each side branch agree more with the
// continuation or with the parent side?), and either turn the series round
// so its far end leads, or re-hang it under the node its one-sided first
// link names. The forms differ only in how forks are taken and weighted.

#include <string>

#include "joint/model/joint_records.h"

enum class fork_weighting {
  every_fork,  // each scored fork counts 1; the parent stretch may skip a zero-length link
  by_side_length  // min(side points, 40) past 5 side points; only forks whose side continues
};

struct main_series_walk {
  virtual_node* end = nullptr;        // s: the series end (none when re-hung)
  virtual_node* rehang_at = nullptr;  // p: the node whose first link is one-sided
  double sum_parent = 0.0;
  double sum_first = 0.0;
  // Strictly more agreement with the parent side: the series runs backward.
  bool turn() const { return rehang_at == nullptr && end != nullptr && sum_parent > sum_first; }
};

// The walk from head h (which has a first child). With `only_taken` the
// weighted form takes just the forks whose first-child run has 2 or more
// points and whose side has more than 10 points or continues.
main_series_walk walk_main_series(const skeleton_data& skel, virtual_node* h, fork_weighting weighting,
                                  bool only_taken);

// Whether the turn (from s) or the re-hang (from p) would climb exactly to h.
bool series_turn_possible(const main_series_walk& walk, const virtual_node* h);

// Turns the series so that s leads: s's first child becomes its old parent,
// s has no parent. Head lists are the caller's. Check series_turn_possible first.
void turn_series_at(virtual_node* s);

// Whether g, the node p's one-sided first link names, has a slot for p: p is
// one of its children already, or one of its children does not count. With
// both taken the re-hang would overwrite a subtree, so callers refuse.
bool rehang_slot_free(const virtual_node* p);

// Re-hangs the series at p (first link one-sided, to g) under g, turning the
// chain above p first; g takes p in its first slot when no first child
// counts, else in its second. Check series_turn_possible and
// rehang_slot_free first.
void rehang_series_at(virtual_node* h, virtual_node* p);

// The line of a refused re-hang: the series stays as it is.
std::string rehang_refused_line(const std::string& where);
