/*
 * Looks up the configured debug directory without throwing, so a missing or unreadable one gives
 * an empty path.
 */
#include "joint/io/debug_folder.h"

#include <system_error>

#include "joint/model/joint_param.h"

std::filesystem::path existing_debug_folder() {
  const std::filesystem::path folder(joint_param().debug_dir);
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return {};
  return folder;
}
