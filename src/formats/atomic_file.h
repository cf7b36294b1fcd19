#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qk {

// Reads a whole file into `bytes`. Returns false (with a message in `error`) when the file
// cannot be opened or read completely, or is larger than `maxSize`.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes, std::string& error,
                   uintmax_t maxSize = uintmax_t{1} << 30);
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                   std::string& error, uintmax_t maxSize = uintmax_t{1} << 30);

// Replaces `path` with `bytes` so that a reader sees either the old file or the new one, never a
// half-written one: the bytes go to a fresh file beside the target, are flushed to disk, and the
// fresh file is renamed over the target. A symbolic link is followed, so the link stays and the
// file it names is replaced. An existing target keeps its permission bits; a new
// one gets `newFileMode` (less the umask), so private output can be created 0600 from the start.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string& error, unsigned newFileMode = 0666);

}  // namespace qk
