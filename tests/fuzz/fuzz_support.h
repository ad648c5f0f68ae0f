#pragma once
// Shared pieces of the fuzz targets: a scratch folder of the process for the
// readers that take a path, and a quiet console (printing every rejected
// input's message would cost more than reading it).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <system_error>

class FuzzScratch {
public:
  // Prefers the memory file system: the targets write every input.
  FuzzScratch() {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
    m_path = base / ("quillmoss_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_path);
  }
  ~FuzzScratch() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  FuzzScratch(const FuzzScratch&) = delete;
  FuzzScratch& operator=(const FuzzScratch&) = delete;

  const std::filesystem::path& path() const { return m_path; }

  std::string write(const std::string& name, const uint8_t* data, size_t size) const {
    const std::filesystem::path file = m_path / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file.string();
  }

private:
  std::filesystem::path m_path;
};

// One scratch folder for the whole run, removed at exit.
inline const FuzzScratch& fuzz_scratch() {
  static const FuzzScratch scratch;
  return scratch;
}

inline void silence_console() {
  struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
  };
  static NullBuffer sink;
  std::cout.rdbuf(&sink);
}
