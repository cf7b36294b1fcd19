#pragma once

#include <filesystem>

namespace qk {

// The folder of the running program. Relative configuration paths ("DEV/setting.ini") are
// taken below it. Until SetProgramFolder is called it is the folder of the executable
// (/proc/self/exe), or the current folder when that cannot be read. Thread-safe.
std::filesystem::path ProgramFolder();
void SetProgramFolder(const std::filesystem::path& folder);

// The folder of the executable's real file (/proc/self/exe), or the current folder when that
// cannot be read; SetProgramFolder does not change it.
std::filesystem::path ExecutableFolder();

// `path` made absolute the way configuration paths are: a path starting with "/" (or with a
// drive letter, "C:...") is used as it is, any other one is taken below ProgramFolder().
// Backslashes are read as folder separators so that "DEV\\setting.ini" works too.
std::filesystem::path ResolveProgramPath(const std::string& path);

}  // namespace qk
