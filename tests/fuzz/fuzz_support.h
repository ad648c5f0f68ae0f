#pragma once
// Shared pieces of the fuzz targets: a scratch folder of the process for the
// readers that take a path, and a quiet console (printing every rejected
// input's message would cost more than reading it).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <unordered_map>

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

  // Gives the file the input's bytes. Writing files cost most of the time of
  // the targets that read several, so a file that already holds these bytes
  // (written by this scratch for an earlier input; the readers never change
  // their files) is left alone, and one that does not is overwritten and cut
  // to length rather than emptied first, which on the memory file system frees
  // its pages only for them to be taken again. A file that cannot be written
  // ends the run: every later input would be a lie.
  std::string write(const std::string& name, const uint8_t* data, size_t size) {
    const std::string file = (m_path / name).string();
    const auto held = m_written.find(name);
    if (held != m_written.end() && held->second.size() == size &&
        std::equal(data, data + size, held->second.begin()))
      return file;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    size_t done = 0;
    while (fd >= 0 && done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (fd < 0 || done < size || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      std::cerr << "fuzz scratch: " << file << " cannot be written" << std::endl;
      std::abort();
    }
    ::close(fd);
    m_written[name].assign(reinterpret_cast<const char*>(data), size);
    return file;
  }

private:
  std::filesystem::path m_path;
  std::unordered_map<std::string, std::string> m_written;  // bytes of every file written
};

// One scratch folder for the whole run, removed at exit.
inline FuzzScratch& fuzz_scratch() {
  static FuzzScratch scratch;
  return scratch;
}

inline void silence_console() {
  struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
  };
  static NullBuffer sink;
  std::cout.rdbuf(&sink);
}
