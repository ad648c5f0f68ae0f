#pragma once
// Scratch folder for the shape and tree file tests: unique per test and
// process, removed afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_support/temp_test_folder.h"

class ScratchFolder : public TempTestFolder {
public:
  ScratchFolder() : TempTestFolder(CurrentTestFolderPrefix("quillmoss_")) {}
  std::string Write(const std::string& name, const std::string& text) const {
    const auto file = path() / name;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  std::string Path(const std::string& name) const { return (path() / name).string(); }
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
