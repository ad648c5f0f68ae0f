// The node target search and its variants: each binds the shared scan to the
// set's insertion operations with its own departures from the frame.
#include "joint/joint.h"
#include "joint/search/target_search_scans.h"

namespace {

// The strict form stays empty in this probe. The scans bound here never call it, and an empty
// std::function throws when called.
insertion_probe probe_of(Joint& joint) { return insertion_probe_over(joint.skel); }

}  // namespace

bool Joint::search_for_node_target(Joint& joint, virtual_node* n, int x, int k, double R, double r,
                                   std::vector<double>& row, int side) {
  return target_search_scans::scored(joint, probe_of(joint), n, x, k, R, r, row, side, scored_scan_variant{});
}

// Ranks by squared distance alone, so the end's run and side play no part; it needs at least two
// indexed points.
bool Joint::search_for_node_target2(Joint& joint, virtual_node* n, int x, int k, double R, double r,
                                    std::vector<double>& row) {
  return target_search_scans::distance_only(joint, probe_of(joint), n, x, k, R, r, row);
}

// Only the yes or no leaves this method, as the place goes into a scratch row. A fit in another
// tree within 10 succeeds at once; otherwise the best within 30 counts.
bool Joint::search_for_possible_target(virtual_node* n, Joint& joint) {
  if (n == nullptr) return false;
  std::vector<double> scratch(7, -1.0);
  return search_for_node_target2(joint, n, n->tree_id, 50, 30.0, 10.0, scratch);
}

bool Joint::search_for_node_target_connect4(Joint& joint, virtual_node* n, int x, int k, double R, double r,
                                            std::vector<double>& row, int side) {
  scored_scan_variant v;
  v.name = "Joint::search_for_node_target_connect4";
  v.unset_line = 12521;
  v.pair_missing_line = 12694;
  v.short_run_refusal = true;
  // Without the near band the scan stops at the larger of R and r instead of reaching 12.
  v.near_band = false;
  return target_search_scans::scored(joint, probe_of(joint), n, x, k, R, r, row, side, v);
}

// Codes are appended to potentials, never cleared, and can repeat when several neighbours give the
// same tree. A direct hit returns early, so only codes met before it are listed.
bool Joint::search_for_node_target_with_potentials(Joint& joint, virtual_node* n, int x, int k, double R,
                                                   double r, std::vector<double>& row, int side,
                                                   std::vector<int>& potentials) {
  scored_scan_variant v;
  v.name = "Joint::search_for_node_target_with_potentials";
  v.unset_line = 11937;
  v.pair_missing_line = 12153;
  v.base = scored_scan_variant::base_kind::end_position;
  v.behind = scored_scan_variant::behind_kind::potentials_near;
  v.list_outer_potentials = true;
  v.potentials = &potentials;
  return target_search_scans::scored(joint, probe_of(joint), n, x, k, R, r, row, side, v);
}

bool Joint::search_for_node_target1(Joint& joint, virtual_node* n, int x, int k, double R, double r,
                                    std::vector<double>& row, bool direction_test) {
  scored_scan_variant v;
  v.name = "Joint::search_for_node_target1";
  v.unset_line = 13207;
  v.pair_missing_line = 13382;
  v.run = scored_scan_variant::run_kind::parent_pair;
  // With parent_pair the first point is also the query, so distance and angle are measured from
  // the same place.
  v.base = scored_scan_variant::base_kind::first_point;
  v.k_below_count = true;
  v.behind = direction_test ? scored_scan_variant::behind_kind::near_skipped
                            : scored_scan_variant::behind_kind::no_test;
  v.outer = direction_test ? scored_scan_variant::outer_kind::at_least_half : scored_scan_variant::outer_kind::none;
  v.near_band = false;
  return target_search_scans::scored(joint, probe_of(joint), n, x, k, R, r, row, 0, v);
}

// The result is that of the link itself: a target that is found but then refused by the link gives
// false.
bool Joint::search_for_node_target_to_connect(Joint& joint, virtual_node* n, bool main_only) {
  return target_search_scans::to_connect(joint, probe_of(joint), n, main_only);
}
