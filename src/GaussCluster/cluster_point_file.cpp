/*
 * Chooses where an image's cluster points are saved and writes them as text. The path functions
 * only cut strings, apart from one look at the disk for the parent-named subfolder. The writer
 * then turns the shapes into chains of numbered lines.
 */
#include "GaussCluster/cluster_point_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string image_file_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string image_parent_name(const std::string& path) {
  const size_t last = path.rfind('/');
  // A slash at 0 leaves no parent, and last - 1 would wrap. For "/data/s1/a.tif" last is 8 and
  // before is 5, giving "s1".
  if (last == std::string::npos || last == 0) return std::string();
  const size_t before = path.rfind('/', last - 1);
  const size_t start = before == std::string::npos ? 0 : before + 1;
  return path.substr(start, last - start);
}

std::string image_base_name(const std::string& path) {
  const std::string name = image_file_name(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string cluster_point_file_path(const std::string& saveDir, const std::string& imagePath) {
  const std::string fileName = image_base_name(imagePath) + kClusterPointSuffix;
  const fs::path save(saveDir);
  const std::string parent = image_parent_name(imagePath);
  if (!parent.empty() && parent != "." && parent != "..") {
    // With an error code the check does not throw; a failed lookup counts as no folder.
    std::error_code ec;
    const fs::path sub = save / parent;
    if (fs::is_directory(sub, ec)) return (sub / fileName).string();
  }
  return (save / fileName).string();
}

bool write_cluster_point_file(const std::string& path, const ShapeList& shapes) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  bool ok = true;
  int id = 0;
  for (size_t s = 0; s < shapes.size() && ok; ++s) {
    int parent = -1;
    for (const Eigen::Vector3i& v : shapes[s]) {
      // Ids run on across shapes while parent restarts: shapes of 2 and 1 voxels give ids 1, 2, 3
      // with parents -1, 1, -1.
      ++id;
      if (std::fprintf(file, "%d 1 %lf %lf %lf %d %d\n", id, static_cast<double>(v.x()),
                       static_cast<double>(v.y()), static_cast<double>(v.z()), static_cast<int>(s),
                       parent) < 0) {
        ok = false;
        break;
      }
      parent = id;
    }
  }
  if (std::ferror(file)) ok = false;
  // Closing flushes buffered lines, so a full disk may show up only here.
  if (std::fclose(file) != 0) ok = false;
  if (!ok) std::remove(path.c_str());
  return ok;
}
