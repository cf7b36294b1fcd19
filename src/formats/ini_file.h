#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/custom_ini_file.h"

namespace qk {

class IniDocument;

// The INI file reader and writer. Reads are served from a process-wide cache of parsed files
// that is refreshed when a file's time stamp or size changes, so reading a catalogue key by key
// stays cheap; every write replaces the file atomically and updates the cache. Objects that
// name the same file share what each of them wrote. One object is used by one thread at a
// time; different objects may be used from different threads.
//
// Writes refuse (return false) names and values that would change the file's structure: a line
// break anywhere, a "]" in a section name, a "=" in a key or a key starting with "[" or ";".
class CIniFile : public CCustomIniFile {
public:
    explicit CIniFile(const std::string& path = "");
    ~CIniFile() override;

    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def) override;
    bool WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override;
    bool DeleteKey(const std::string& section, const std::string& key) override;
    bool DeleteSection(const std::string& section) override;
    bool ClearSection(const std::string& section) override;
    std::vector<std::string> GetSectionNames() override;
    std::vector<std::string> GetKeyNames(const std::string& section) override;
    void GetKeyNames(const std::string& section, std::vector<std::string>& names) override;
    void Flush() override;
    void HoldReads(bool hold) override;

    // Serves `text` from memory instead of a file (as an opened description does). Writes then
    // change only the memory copy.
    void OpenText(std::string text);

protected:
    void AttachText(std::string text) override;
    void DetachText() override;

private:
    std::shared_ptr<const IniDocument> Document();
    template <typename Edit>
    bool Modify(Edit edit);

    std::shared_ptr<IniDocument> memory_;
    std::shared_ptr<const IniDocument> held_;
};

}  // namespace qk
