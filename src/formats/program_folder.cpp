/*
 * Finds the folder that relative configuration paths sit below and resolves such paths against it.
 * The folder is looked up from the executable on the first ProgramFolder call and cached under a
 * mutex. SetProgramFolder replaces it, and every later lookup returns the new value.
 */
#include "formats/program_folder.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>

namespace qk {
namespace {

std::mutex gFolderMutex;
std::filesystem::path gFolder;
bool gFolderSet = false;

}  // namespace

std::filesystem::path ExecutableFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) return exe.parent_path();
    return std::filesystem::current_path(ec);
}

std::filesystem::path ProgramFolder() {
    std::lock_guard lock(gFolderMutex);
    if (!gFolderSet) {
        gFolder = ExecutableFolder();
        gFolderSet = true;
    }
    return gFolder;
}

void SetProgramFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(gFolderMutex);
    gFolder = folder;
    gFolderSet = true;
}

std::filesystem::path ResolveProgramPath(const std::string& path) {
    std::string text = path;
    std::replace(text.begin(), text.end(), '\\', '/');
    // After the replace, "C:\\a.ini" reads "C:/a.ini" and counts as absolute, while "DEV\\x.ini"
    // goes below ProgramFolder().
    const bool absolute = (!text.empty() && text[0] == '/') || (text.size() > 1 && text[1] == ':');
    if (absolute) return std::filesystem::path(text);
    return ProgramFolder() / text;
}

}  // namespace qk
