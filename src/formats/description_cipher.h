#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "formats/message_sink.h"

namespace qk {

// Enciphered chip descriptions (the FLASH ".dll" files).
//
// File layout: the 6 bytes "QKDESC", a version byte (1), a 24-byte nonce, then the description
// text sealed with XChaCha20-Poly1305 (libsodium, IETF construction); the first 7 bytes are
// bound into the tag as associated data. A damaged file, or one sealed with another key, fails
// to open as a whole: no partial text is ever returned.
//
// The key is a setting, never part of the program: the environment variable QK_DESCRIPTION_KEY
// (64 hex digits) wins; otherwise a key file holding 64 hex digits (blanks and line breaks are
// ignored), named by setting.ini [SET] DescriptionKey, relative to the description folder, by
// default "description.key".
using DescriptionKey = std::array<uint8_t, 32>;

inline constexpr std::string_view kDescriptionKeyVariable = "QK_DESCRIPTION_KEY";
inline constexpr std::string_view kDefaultDescriptionKeyFile = "description.key";

// Parses 64 hex digits, ignoring blanks and line breaks.
bool ParseDescriptionKey(std::string_view text, DescriptionKey& key, std::string& error);
// Reads a key: from the environment variable when it is set, else from `keyFile`.
bool ReadDescriptionKey(const std::filesystem::path& keyFile, DescriptionKey& key,
                        std::string& error);

// The process-wide key that CCustomIniFile::OpenDescription uses. LoadDescriptionKey reads the
// key as described above (`settingValue` is the DescriptionKey setting; empty means the
// default) and makes it current. Until a key was loaded or set, OpenDescription reads the key
// the shipped settings name (ReadConfiguredDescriptionKey) on each call.
bool LoadDescriptionKey(const std::filesystem::path& descriptionFolder,
                        const std::string& settingValue, std::string& error);
// The key named by ProgramFolder()/DEV/setting.ini [SET] DescriptionKey (or the environment
// variable), without making it current.
bool ReadConfiguredDescriptionKey(DescriptionKey& key, std::string& error);
void SetDescriptionKey(const DescriptionKey& key);
void ClearDescriptionKey();
bool CurrentDescriptionKey(DescriptionKey& key, std::string& error);

// Where description problems are reported when the INI object has no sink of its own. Without
// any sink the reason goes to standard error.
void SetDescriptionMessageSink(MessageSink sink);
void ReportDescriptionMessage(const MessageSink& preferred, const std::string& message);

// Seals `text` (in memory) into the file layout above.
std::string EncipherText(std::string_view text, const DescriptionKey& key);
// Opens a sealed buffer. False with a reason when it is not ours, damaged, or of another key.
bool DecipherText(std::string_view sealed, const DescriptionKey& key, std::string& text,
                  std::string& error);

// File forms. EncipherFile replaces `out` atomically; DecipherToMemory never writes anything.
bool EncipherFile(const std::filesystem::path& in, const std::filesystem::path& out,
                  const DescriptionKey& key, std::string& error);
bool DecipherToMemory(const std::filesystem::path& in, const DescriptionKey& key, std::string& text,
                      std::string& error);

}  // namespace qk
