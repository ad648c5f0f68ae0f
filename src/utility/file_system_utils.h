#pragma once
// Folder creation and file sizes for the console-driven stages.

#include <filesystem>
#include <string>

// Makes one folder level when no folder of that name exists. A failure prints
// a red line naming the path; the caller goes on either way, so it returns true.
bool create_directory(std::string path);

// Size of the file in KiB (bytes / 1024, fractions kept); 0 when it does not exist.
double file_size_kb(const std::string& path);

// The folder of the running executable, where files shipped with the program
// lie; empty when the system cannot tell.
std::filesystem::path executable_folder();
