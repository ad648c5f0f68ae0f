#pragma once
// The neighbour scans of the target searches over a set's skeleton index.
//
// A scan reads the set only: it asks the insertion logic about each skeleton
// point through an insertion_probe, scores the points it accepts and writes
// the chosen place into the caller's candidate row. The Joint search members
// bind the probe to the set's insertion operations; keeping the probe a seam
// lets one scan serve every variant and keeps the scans' geometry and choice
// rules testable on their own.
//
// Terms: end n, excluded tree x, k nearest points (capped at what the index
// holds; an unused slot ends the scan), radius pair (R outer, r inner) with
// strict squared comparisons, and the 7-double candidate row
// {phy_tree, branch, point, score, head flag, target tree, direct hit}.

#include <functional>
#include <vector>

#include <Eigen/Dense>

#include "joint/model/joint_records.h"

class Joint;

// What a scan asks of the insertion logic about skeleton point (t, b, p).
struct insertion_probe {
  // Check form: whether the end could be hung there; target code (the
  // receiving tree, or a negative refusal code) and head flag (1 when the
  // point lies past a branch's last node that is a tree head) are written.
  std::function<bool(virtual_node* end, int t, int b, int p, int& target, int& head_flag)> check;
  // Node form: the same decisions, and the bounding node nearer the point.
  std::function<bool(virtual_node* end, int t, int b, int p, int& target, int& head_flag,
                     virtual_node*& node)>
      check_node;
  // Strict form: also the unit direction of the target branch at the point.
  std::function<bool(virtual_node* end, int t, int b, int p, int& target, Eigen::Vector3d& direction)>
      check_strict;
  // Links the end (mode 1 head, 0 tail) at the point; the receiving tree out.
  std::function<bool(virtual_node* end, int t, int b, int p, int mode, int& tree_out)> link;
};

// How a scored scan departs from the fullest member (search_for_node_target).
struct scored_scan_variant {
  const char* name = "Joint::search_for_node_target";
  int unset_line = 12227;     // end position unset: line, false
  int pair_missing_line = 12433;  // two or more targets without best or second
  enum class run_kind { side, parent_pair } run = run_kind::side;
  // Refuse runs spanning fewer than 10 point steps unless the end is a tail
  // whose parent is a plain series node.
  bool short_run_refusal = false;
  // Base of u in the immediate and outer bands.
  enum class base_kind { third_point, end_position, first_point } base = base_kind::third_point;
  bool k_below_count = false;  // k <= points - 1 (and no scan with fewer than two points)
  // Immediate band, neighbour behind the end (c < 0.5).
  enum class behind_kind {
    skip,            // next neighbour
    potentials_near, // accepted within 3.0 of n, else its target code listed and skipped
    near_skipped,    // skipped when nearer than 3.0, accepted otherwise
    no_test,         // no direction test at all
  } behind = behind_kind::skip;
  // Outer band direction test.
  enum class outer_kind { above_half, at_least_half, none } outer = outer_kind::above_half;
  bool list_outer_potentials = false;  // every outer acceptance lists its target code
  bool near_band = true;               // the band R <= d < 12 along the end's line
  std::vector<int>* potentials = nullptr;
};

struct target_search_scans {
  // The scored family (node target, connect4, with potentials, target1).
  static bool scored(const Joint& set, const insertion_probe& probe, virtual_node* n, int x, int k,
                     double R, double r, std::vector<double>& row, int side,
                     const scored_scan_variant& variant);
  // Distance-only member: score d², best always.
  static bool distance_only(const Joint& set, const insertion_probe& probe, virtual_node* n, int x,
                            int k, double R, double r, std::vector<double>& row);
  // First acceptable point at the probes Q, Q + B·N, Q + 2B·N (B > 0).
  static bool strict(const Joint& set, const insertion_probe& probe, virtual_node* n, int x, int k,
                     double A, std::vector<double>& row, bool strong, double B, int side,
                     bool direction_test);
  // First target of another tree within the set's connect radii, linked at
  // once (main only: the target tree's first head must be a main head).
  static bool to_connect(const Joint& set, const insertion_probe& probe, virtual_node* n,
                         bool main_only);
  // The node of another tree to join the tip to (row form when row is given).
  static virtual_node* nearest_node(const Joint& set, const insertion_probe& probe, virtual_node* tip,
                                    int own_tree, int k, double outer, double inner,
                                    std::vector<double>* row);
};

// The probe over a set's own insertion operations (check and node forms of
// Joint::insert_new_node_0, Joint::insert_new_node_1; the strict form is bound
// by the strict search alone). A phy_tree index outside the set is a refusal.
insertion_probe insertion_probe_over(skeleton_data& skel);
