#include "otp/otp_access_code.h"

#include <sodium.h>

#include <array>

namespace qk {

std::string MakeServiceAccessHash(const std::string& code) {
    if (sodium_init() < 0) return std::string();
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str(out.data(), code.data(), code.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return std::string();
    }
    return out.data();
}

bool ServiceAccessCodeMatches(const std::string& hash, const std::string& code) {
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES || sodium_init() < 0) return false;
    // The verification compares in constant time; the hash carries its own salt and limits.
    return crypto_pwhash_str_verify(hash.c_str(), code.data(), code.size()) == 0;
}

}  // namespace qk
