#pragma once
// The one rule by which every insertion into a branch finds its place among
// the nodes already lying there, forms the pair of nodes bounding that place
// and tells which of the two is the parent side. Each insertion operation
// keeps its own end cases and its own console lines; this holds what they
// share, so all of them refuse the same points for the same reasons.

#include <string>
#include <utility>
#include <vector>

#include "joint/model/joint_records.h"

// Where a point goes on a branch.
struct insertion_place {
  bool found = false;
  int slot = -1;   // i: 0 before the first node, count after the last, else between i - 1 and i
  int point = -1;  // the point index, moved one on when it sat on a node
  int count = 0;   // k: entries of the branch's node list
  const branch* br = nullptr;
};

// Places `point` on branch `branch_index` of `branches`. Refused, with no
// output, for a branch outside the list, a point outside the branch, fewer
// than `min_entries` entries or a point on a node whose next point holds the
// next node. A point 20 or more past the last node prints the red line
// (`line`, `where`) and is refused.
insertion_place place_on_branch(const std::vector<branch>& branches, int branch_index, int point,
                                int min_entries, int line, const char* where);

// The nodes bounding the segment of place slot i (0 < i < count): entries
// i - 1 (before) and i (after); when their tree ids differ, the before node is
// replaced by its partner if it has one, else the after node by its.
std::pair<virtual_node*, virtual_node*> segment_pair(const insertion_place& place);
// The pair of the after-last case with a full last node: the last two entries
// as they are.
std::pair<virtual_node*, virtual_node*> last_pair(const insertion_place& place);

// Which node of a pair is the parent side.
struct pair_orientation {
  enum status_t { ok, not_linked, not_listed } status = not_linked;
  virtual_node* p = nullptr;  // parent side
  virtual_node* c = nullptr;  // child side
};

// Linked pairs: one names the other as parent or the other lists it as a
// child. Unlinked, a twin (or, with `any_partner`, any node with a partner)
// is tried through its partner, the before node first. Finally the parent
// side must list the child side in one of its slots.
pair_orientation orient_pair(virtual_node* before, virtual_node* after, bool any_partner);

// The two "{ " lines of an unlinked pair (before node first). A node is named
// by its tree id, branch and point, which stay the same from run to run.
void print_unlinked_pair(const virtual_node* before, const virtual_node* after);

// The head's own tree owns one of the nodes (-6), or the head or both nodes
// are crossing twins (-9); 0 when neither.
int segment_refusal_code(const virtual_node* head, const virtual_node* before, const virtual_node* after);

// The first-node case of the check forms: the head may hang below first
// node f when f is of another tree, has a parent and a free child slot.
// target_code := f's tree id, or -2 before a head or a full node.
bool first_node_open(const virtual_node* f, const virtual_node* head, int& target_code);

// The segment case of the check forms: the refusal tests (target_code := -6
// or -9), then the orientation. An unlinked pair prints the two "{ " lines and
// `unlinked_line`, an unlisted child `unlisted_line`; 0 is silence.
bool judge_segment(const virtual_node* head, std::pair<virtual_node*, virtual_node*> pair, bool any_partner,
                   int unlinked_line, int unlisted_line, const char* where, int& target_code, pair_orientation& o);

// Enters a node placed at slot i, point a of the branch: the node list, the
// ordinals of the later nodes attached to this branch and the positions.
void enter_placed_node(branch& br, int tree_index, int branch_index, int slot, int point, virtual_node* node);

// The point index of a node on the branch it shares with its neighbour `other`
// (Merge_Tree::obtain_seg_id_in_trees2 of the pair); -1 when they share none.
int point_on_shared_branch(const virtual_node* node, const virtual_node* other);
