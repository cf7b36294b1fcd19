/*
 * Test helpers: a temporary folder that lives as long as its object, plus whole-file text writing
 * and reading done in binary mode.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qk::test {

// A private folder for one test, removed with everything in it at the end.
class TempFolder {
public:
    // mkdtemp replaces the XXXXXX in place. If it fails, path_ stays empty and the folder is not
    // created.
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qk-formats-XXXXXX").string();
        path_ =
            ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
    }
    // Errors from the removal are ignored, so a failed or empty folder does not throw from the
    // destructor.
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted so that two objects can never remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    // Binary mode writes the text byte for byte, so "\r\n" and missing final line ends reach the
    // file as given.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace qk::test
