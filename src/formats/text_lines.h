#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qk {

// Reads a text file a piece at a time and hands out its lines one by one, without the "\n" and
// with the blanks around them dropped; lines left empty are skipped but counted. Only one piece
// of the file is in memory at a time (it grows to hold a line longer than itself), so reading a
// large code file costs neither the memory nor the copying of the whole file.
class CTextLineReader {
public:
    enum class Step { Line, End, Failed };

    CTextLineReader() = default;
    ~CTextLineReader();
    CTextLineReader(const CTextLineReader&) = delete;
    CTextLineReader& operator=(const CTextLineReader&) = delete;

    // Opens `path`. False, with the reason in `error`, when it cannot be opened or is larger than
    // `maxSize`; the texts are those of ReadWholeFile.
    bool Open(const std::filesystem::path& path, uintmax_t maxSize, std::string& error);

    // After a successful Open: the next non-empty line in `line` (valid until the next call), End
    // after the last one, or Failed with the reason in `error` when the file cannot be read.
    Step Next(std::string_view& line, std::string& error);

    // The number of the line last handed out, counting every line from 1.
    size_t LineNumber() const { return lineNumber_; }

private:
    bool Fill(std::string& error);

    std::string path_;
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    size_t begin_ = 0;  // the first byte not handed out yet
    size_t end_ = 0;    // the end of the bytes read
    bool atEnd_ = false;
    size_t lineNumber_ = 0;
};

// "path: line N: why": how a reader of a text code file names the line it refuses.
std::string LineFault(const std::string& path, size_t line, std::string_view why);

}  // namespace qk
