#pragma once
// A folder of its own per test under the system's temporary folder, removed
// afterwards; the prefix names the suite that made it.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

class TempTestFolder {
public:
  explicit TempTestFolder(const std::string& prefix) {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    m_path = std::filesystem::temp_directory_path() /
             (prefix + std::to_string(::getpid()) + "_" + std::to_string(stamp) + "_" +
              std::to_string(counter++));
    std::filesystem::create_directories(m_path);
  }
  ~TempTestFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempTestFolder(const TempTestFolder&) = delete;
  TempTestFolder& operator=(const TempTestFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }

private:
  std::filesystem::path m_path;
};

// A folder prefix named after the running test, so a left-over folder tells
// whose it was.
inline std::string CurrentTestFolderPrefix(const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = tag + info->test_suite_name() + "_" + info->name() + "_";
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}
