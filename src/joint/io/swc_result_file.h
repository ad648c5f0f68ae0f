#pragma once
// The line format and file handling shared by the joining stage's SWC writers:
// seven blank-separated fields (id, type 0, x, y, z, radius 0, parent), ids
// from 1 per file. A file that cannot be made or fully written is reported as
// red "<path> cannot be written." and counts as a failure of the writer.

#include <fstream>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>

#include "joint/model/joint_records.h"

// Numbers as the stream's default formatting writes them (%g, six
// significant digits), formatted without the stream's per-number overhead:
// the result files hold a line per skeleton point.
void write_swc_line(std::ostream& out, int id, double x, double y, double z, int parent);

// Prints the red "<path> cannot be written." line; returns false.
bool report_unwritable(const std::string& path);

// Opens `path` for writing (replacing a file), making its missing folders;
// false after the report when that fails.
bool open_swc_file(const std::string& path, std::ofstream& out);

// Closes the file; false after the report when anything failed to be written.
bool close_swc_file(std::ofstream& out, const std::string& path);

// Makes the folder with its missing parents; false after the report.
bool make_result_folder(const std::string& folder);

// The fork-list form of the table writer with the fork list given as counts
// (node -> times listed), so a caller serving a long queue keeps the counts
// current instead of handing over the queue for every series.
void write_fork_list_series(virtual_node* start, const std::vector<virtual_node*>& series,
                            const std::unordered_map<const virtual_node*, int>& listed,
                            const skeleton_data& skel, std::ostream& out, int& counter,
                            std::vector<int>& fork_ids, int first_parent);
