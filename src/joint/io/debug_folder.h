#pragma once
// The joining stage's debug folder: debug files are written only into a
// folder the user has made (JointParam::debug_dir), never elsewhere.

#include <filesystem>

// JointParam::debug_dir when it names an existing folder, else empty.
std::filesystem::path existing_debug_folder();
