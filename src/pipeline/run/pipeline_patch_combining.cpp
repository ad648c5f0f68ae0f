// Brightness levels of the patches (a three-group clustering of their signal
// counts) and the pairwise joining of neighbouring records, pass after pass.

#include "pipeline/pipe_line.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

// Sorts patches into three brightness groups by signal count, and separately folds records
// together until one is left. For the groups, prepare_patches gives each patch with signal a key
// of its own, cluster_three_levels seeds and refines the groups, and set_intensity_labels writes
// the result as 0, 1 or 2. Both combining entries share one fold that moves records into a join
// and takes either the joined record or the two originals back out.
constexpr int kMaxRefinePasses = 100;
// Compared with the summed change of the three group sizes, not with membership: sizes going from
// 10, 8, 4 to 12, 5, 5 change by 2 + 3 + 1 = 6 and count as settled, and an even swap between
// groups counts as 0.
constexpr int kSettledChange = 6;

// The mean of a group, or none for an empty group: an empty group has no
// mean and takes no part in the comparisons.
bool group_mean(const std::vector<int>& keys, const std::vector<int>& group, double& mean) {
  if (group.empty()) return false;
  mean = PipeLine::compute_mean(keys, group);
  return true;
}

}  // namespace

// Appends to range_list and does not size labels, so the caller must clear the one and size the
// other first, as prepare_patches_for_combining does.
void PipeLine::prepare_patches(std::vector<Joint>& records, std::vector<std::vector<Eigen::Vector3d>>& range_list,
                               std::vector<int>& labels) {
  std::map<int, int> key_map;
  std::vector<int> keys(records.size(), 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    range_list.push_back(records[i].ranges);
    const int s = records[i].signalnum;
    if (s > 0) {
      // The map needs distinct keys, so a repeated count moves up to the next free number: counts
      // 50, 50, 51 become 50, 51, 52. A patch without signal keeps key 0, which the grouping
      // skips, and its label stays as the caller set it.
      int key = s;
      while (key_map.count(key)) ++key;
      key_map.emplace(key, static_cast<int>(i));
      keys[i] = key;
    }
    Joint::remove_stale_branch_nodes(records[i]);
  }
  std::vector<int> low, middle, high;
  cluster_three_levels(key_map, keys, low, middle, high);
  set_intensity_labels(labels, low, middle, high);
}

void PipeLine::prepare_patches_for_combining(std::vector<Joint>& records,
                                             std::vector<std::vector<Eigen::Vector3d>>& range_list,
                                             std::vector<int>& labels) {
  std::cout << green << "TOTAL SIZE : " << records.size() << reset << std::endl;
  range_list.clear();
  labels.assign(records.size(), -1);
  prepare_patches(records, range_list, labels);
  std::cout << "REMOVE DONE. " << std::endl;
}

void PipeLine::cluster_three_levels(std::map<int, int> key_map, std::vector<int> signal_keys, std::vector<int>& low,
                                    std::vector<int>& middle, std::vector<int>& high) {
  low.clear();
  middle.clear();
  high.clear();
  if (key_map.empty()) return;
  const std::size_t n = key_map.size();
  auto entry = key_map.begin();
  // The entry at n / 2 in key order seeds the middle group. Keys 10, 20, 90, 100 give seeds 10,
  // 90, 100 and groups {10, 20}, {90}, {100}. With two keys the middle and largest seeds coincide;
  // the tie goes to middle, and high starts empty.
  std::advance(entry, static_cast<long>(n / 2));
  const int smallest = key_map.begin()->first;
  const int mid_seed = entry->first;
  const int largest = key_map.rbegin()->first;
  for (const auto& [k, i] : key_map) {
    const long h = std::labs(static_cast<long>(k) - smallest);
    const long g = std::labs(static_cast<long>(k) - mid_seed);
    const long f = std::labs(static_cast<long>(k) - largest);
    if (h <= g && h <= f)
      low.push_back(i);
    else if (g <= f)
      middle.push_back(i);
    else
      high.push_back(i);
  }
  for (int pass = 0; pass < kMaxRefinePasses; ++pass) {
    // Taken before the call because assign_three_levels rewrites the groups in place.
    const long before_low = static_cast<long>(low.size()), before_mid = static_cast<long>(middle.size()),
               before_high = static_cast<long>(high.size());
    assign_three_levels(signal_keys, low, middle, high);
    const long c = std::labs(static_cast<long>(low.size()) - before_low) +
                   std::labs(static_cast<long>(middle.size()) - before_mid) +
                   std::labs(static_cast<long>(high.size()) - before_high);
    if (c <= kSettledChange) break;
  }
}

void PipeLine::assign_three_levels(const std::vector<int>& signal_keys, std::vector<int>& low,
                                   std::vector<int>& middle, std::vector<int>& high) {
  double mean[3] = {0, 0, 0};
  // The means must be read before the groups are cleared below. A group that is empty here has no
  // mean, attracts nothing and so stays empty in all later passes.
  const bool has[3] = {group_mean(signal_keys, low, mean[0]), group_mean(signal_keys, middle, mean[1]),
                       group_mean(signal_keys, high, mean[2])};
  std::vector<int>* groups[3] = {&low, &middle, &high};
  for (std::vector<int>* g : groups) g->clear();
  for (std::size_t i = 0; i < signal_keys.size(); ++i) {
    const int v = signal_keys[i];
    if (v == 0) continue;
    // The nearest mean wins; ties go low before middle before high.
    int best = -1;
    double best_d = 0.0;
    for (int g = 0; g < 3; ++g) {
      if (!has[g]) continue;
      const double d = std::fabs(v - mean[g]);
      if (best < 0 || d < best_d) {
        best = g;
        best_d = d;
      }
    }
    if (best >= 0) groups[best]->push_back(static_cast<int>(i));
  }
}

double PipeLine::compute_mean(std::vector<int> values, std::vector<int> indices) {
  if (indices.empty()) {
    std::cout << error_in_line(219, "PipeLine::compute_mean");
    return 0.0;
  }
  // Summed as a double, so that many large counts cannot overflow an int.
  double sum = 0.0;
  for (int i : indices) {
    if (i < 0 || i >= static_cast<int>(values.size())) {
      std::cout << error_in_line(224, "PipeLine::compute_mean");
      continue;
    }
    sum += values[static_cast<std::size_t>(i)];
  }
  return sum / static_cast<double>(indices.size());
}

// Patches in none of the groups keep the label they came with.
void PipeLine::set_intensity_labels(std::vector<int>& labels, const std::vector<int>& low,
                                    const std::vector<int>& middle, const std::vector<int>& high) {
  const std::vector<int>* groups[3] = {&low, &middle, &high};
  for (int g = 0; g < 3; ++g)
    for (int i : *groups[g])
      if (i >= 0 && i < static_cast<int>(labels.size())) labels[static_cast<std::size_t>(i)] = g;
}

namespace {

// The folds of both combining entries: they differ only in the line that a
// fold without a join prints before the run stops.
void combine_until_one(std::vector<Joint>& records, int line, const char* where) {
  if (records.size() <= 1) return;
  while (records.size() >= 2) {
    const std::size_t at_start = records.size();
    std::cout << at_start << std::endl;
    std::vector<Joint> next;
    // acc gathers neighbours from left to right. If A joins B, AB refuses C and C joins D, the
    // pass leaves AB and CD, and the next pass tries those two together.
    Joint acc = std::move(records[0]);
    for (std::size_t r = 1; r < records.size(); ++r) {
      Joint::connect_patches join;
      // Both records are handed over as rvalues, yet the lines below still read signal counts,
      // boxes, labels and main heads from them, so fill must leave those fields in place.
      join.fill(std::move(acc), std::move(records[r]));
      if (join.combine()) {
        // The fold moves the accumulator on; what the join does not carry
        // (signal count, boxes, labels, main heads) is carried here.
        Joint joined;
        std::move(join).take_result(joined);
        joined.signalnum = acc.signalnum + records[r].signalnum;
        joined.range_boxes = std::move(acc.range_boxes);
        // Entries of acc come first and those of records[r] after, here and in the two lists
        // below, so they keep the order of the fold.
        joined.range_boxes.insert(joined.range_boxes.end(), records[r].range_boxes.begin(),
                                  records[r].range_boxes.end());
        joined.intensities = std::move(acc.intensities);
        joined.intensities.insert(joined.intensities.end(), records[r].intensities.begin(),
                                  records[r].intensities.end());
        joined.main_heads = std::move(acc.main_heads);
        joined.main_heads.insert(joined.main_heads.end(), records[r].main_heads.begin(),
                                 records[r].main_heads.end());
        acc = std::move(joined);
      } else {
        // Both records have to be restored before acc is put aside and records[r] starts the next
        // group.
        join.hand_back(acc, records[r]);
        next.push_back(std::move(acc));
        acc = std::move(records[r]);
      }
    }
    // The last group has no later record to push it out, so it is added here.
    next.push_back(std::move(acc));
    records = std::move(next);
    // Every join shortens the list by one, so an equal size means that no pair joined and another
    // pass would repeat the same attempts.
    if (records.size() == at_start) fail_stage(error_in_line(line, where));
  }
}

}  // namespace

// On return records holds the one joined record; an empty or single-element list comes back
// unchanged.
void PipeLine::combine_patches_iter(std::vector<Joint>& records) {
  combine_until_one(records, 379, "PipeLine::combine_patches_iter");
}

void PipeLine::combine_patches_iter_T(std::vector<Joint>& records) {
  combine_until_one(records, 418, "PipeLine::combine_patches_iter_T");
}
