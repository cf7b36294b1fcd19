#pragma once

// The access code that opens Service Mode. The program holds no code of its own: "setting.ini"
// ([SET] ServiceAccessHash) holds a salted Argon2id hash of it, made by `qkprog service-hash`.

#include <string>

namespace qk {

inline constexpr const char* kServiceAccessKey = "ServiceAccessHash";

// The hash line's value for `code` (a fresh salt each time); empty when it cannot be made.
std::string MakeServiceAccessHash(const std::string& code);
// Whether `code` is the one `hash` was made from; false for an empty or malformed hash.
bool ServiceAccessCodeMatches(const std::string& hash, const std::string& code);

}  // namespace qk
