#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/message_sink.h"

namespace qk {

// A code file (Intel HEX, S-record, ELF or raw BIN) read into or written from a caller's byte
// buffer. The caller owns the buffer and says how many bytes it may receive (`capacity`); a reader
// never writes at or beyond buffer + capacity.
class CPFile {
public:
    CPFile() = default;
    CPFile(const CPFile&) = delete;
    CPFile& operator=(const CPFile&) = delete;
    virtual ~CPFile();

    // Reads `path` into `buffer`. The result depends on the class (an address or a size); 0 means
    // the file could not be used, and the buffer keeps what was copied before the failure.
    // `extended` and `base` choose the HEX form (see CHexFile); a BIN file ignores them.
    virtual uint32_t Read(uint8_t* buffer, const std::string& path, bool extended,
                          uint32_t base) = 0;
    // Writes `*count` bytes of `buffer` to `path`, replacing it atomically.
    virtual bool Write(const uint8_t* buffer, const uint32_t* count, const std::string& path,
                       bool extended) = 0;

    // Why the last read or write gave 0 or false (for a log line; the readers' own messages go
    // to the message sink).
    const std::string& LastError() const { return lastError_; }
    void SetMessageSink(MessageSink sink) { sink_ = std::move(sink); }

    // Bytes the buffer may receive.
    uint32_t capacity = 0x200000;
    // The language of the messages for the user (the address messages of the extended HEX form).
    uint16_t langId = 2052;

protected:
    void Report(const std::string& message) const;

    std::string lastError_;
    MessageSink sink_;
};

// The class for a path, all with a capacity of 0x200000:
// - an ELF extension (.elf, .axf, .out) gives a CElfFile, an S-record one (.srec, .s19, .s28,
//   .s37, .mot) a CSRecFile, in any letter case;
// - a path whose extension is neither of these nor .hex/.bin names an existing file: its content
//   decides (the ELF magic, or an S-record line);
// - otherwise "hex" anywhere in the path (case-sensitive) gives a CHexFile, else "bin" a
//   CBinFile; any other path gives null and the caller refuses the file.
// CSRecFile and CElfFile are CHexFile classes: a loader treats them as it treats a HEX file.
std::unique_ptr<CPFile> MakeCodeFile(const std::string& path);

// The file extensions (without the dot) that MakeCodeFile reads by their name: "hex", "bin",
// then the S-record and ELF ones.
std::vector<std::string> CodeFileExtensions();
// The path ends in an S-record or ELF extension (any letter case).
bool HasElfOrSRecordExtension(const std::string& path);

}  // namespace qk
