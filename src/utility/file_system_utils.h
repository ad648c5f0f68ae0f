#pragma once
// Folder creation and file sizes for the console-driven stages.

#include <filesystem>
#include <string>

// Makes the folder, with any missing parents, when no folder of that name
// exists. When the folder still does not exist afterwards it prints a red line
// naming the path and returns false.
bool create_directory(std::string path);

// Makes one folder level when no folder of that name exists; the parent must
// exist. When the folder still does not exist afterwards it prints the same
// red line and returns false.
bool create_directory_level(std::string path);

// Size of the file in KiB (bytes / 1024, fractions kept); 0 when it does not exist.
double file_size_kb(const std::string& path);

// The folder of the running executable, where files shipped with the program
// lie; empty when the system cannot tell.
std::filesystem::path executable_folder();
