/*
 * Seals chip descriptions and manages the key that opens them. A sealed description holds the
 * magic, one version byte, a random nonce, then the XChaCha20-Poly1305 ciphertext and its tag; the
 * magic and version are bound in as associated data. The key comes from a process-wide slot filled
 * by SetDescriptionKey or LoadDescriptionKey. Without one, it is read anew on each request from
 * the environment variable or from the key file named in setting.ini. A mutex guards the key slot
 * and the process-wide message sink, and local key and plaintext buffers are wiped with
 * sodium_memzero after use.
 */
#include "formats/description_cipher.h"

#include <sodium.h>

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "formats/atomic_file.h"
#include "formats/ini_document.h"
#include "formats/program_folder.h"

namespace qk {
namespace {

constexpr std::string_view kMagic = "QKDESC";
constexpr uint8_t kVersion = 1;
constexpr size_t kVersionOffset = kMagic.size();
constexpr size_t kNonceOffset = kVersionOffset + 1;
constexpr size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// With libsodium's 24-byte nonce, the magic takes bytes 0-5, the version is byte 6, the nonce
// takes 7-30, and the ciphertext starts at 31. The 16-byte tag ends the file.
constexpr size_t kTextOffset = kNonceOffset + kNonceSize;
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Descriptions are a few kilobytes; anything near this is not one of ours.
constexpr uintmax_t kMaxDescriptionSize = 16u << 20;

// Ties the key type to the cipher's 32-byte key, which ParseDescriptionKey reads as 64 hex digits.
static_assert(std::tuple_size_v<DescriptionKey> == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

std::filesystem::path KeyFilePath(const std::filesystem::path& descriptionFolder,
                                  const std::string& settingValue) {
    std::filesystem::path file(settingValue.empty() ? std::string(kDefaultDescriptionKeyFile)
                                                    : settingValue);
    // An empty setting falls back to the default file name. A relative name is taken below the
    // description folder, an absolute one as it is.
    return file.is_relative() ? descriptionFolder / file : file;
}

std::mutex gKeyMutex;
std::optional<DescriptionKey> gKey;
MessageSink gSink;

bool InitSodium(std::string& error) {
    // sodium_init returns 0 on the first start and 1 when already started, so calling it before
    // each operation is harmless. Only a negative value is a failure.
    if (sodium_init() < 0) {
        error = "the cipher library cannot start";
        return false;
    }
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseDescriptionKey(std::string_view text, DescriptionKey& key, std::string& error) {
    size_t digits = 0;
    DescriptionKey parsed{};
    for (char c : text) {
        // Whitespace is skipped anywhere, so a key may be split over lines or grouped with blanks.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        const int v = HexValue(c);
        // The digit count is checked before the write, so a 65th digit is refused instead of
        // writing past the 32 bytes.
        if (v < 0 || digits >= 2 * parsed.size()) {
            error = "a description key is 64 hex digits";
            sodium_memzero(parsed.data(), parsed.size());
            return false;
        }
        // Two digits fill one byte, high nibble first: "0a" gives 0x0A at index 0.
        parsed[digits / 2] = static_cast<uint8_t>((parsed[digits / 2] << 4) | v);
        ++digits;
    }
    if (digits != 2 * parsed.size()) {
        error = "a description key is 64 hex digits";
        sodium_memzero(parsed.data(), parsed.size());
        return false;
    }
    // key is assigned only after a full parse, so on any failure the caller's key stays as it was.
    key = parsed;
    sodium_memzero(parsed.data(), parsed.size());
    return true;
}

bool ReadDescriptionKey(const std::filesystem::path& keyFile, DescriptionKey& key,
                        std::string& error) {
    // A set environment variable wins outright: if it holds no valid key, the key file is not
    // tried.
    if (const char* env = std::getenv(std::string(kDescriptionKeyVariable).c_str())) {
        if (ParseDescriptionKey(env, key, error)) return true;
        error = std::string(kDescriptionKeyVariable) + ": " + error;
        return false;
    }
    std::string text;
    // The key file may be at most 4096 bytes.
    if (!ReadWholeFile(keyFile, text, error, 4096)) {
        error = "description key: " + error;
        return false;
    }
    const bool ok = ParseDescriptionKey(text, key, error);
    sodium_memzero(text.data(), text.size());
    if (!ok) error = keyFile.string() + ": " + error;
    return ok;
}

bool LoadDescriptionKey(const std::filesystem::path& descriptionFolder,
                        const std::string& settingValue, std::string& error) {
    DescriptionKey key{};
    if (!ReadDescriptionKey(KeyFilePath(descriptionFolder, settingValue), key, error)) {
        return false;
    }
    // The key goes into the process-wide slot, and later CurrentDescriptionKey calls use it
    // without reading the file again.
    SetDescriptionKey(key);
    sodium_memzero(key.data(), key.size());
    return true;
}

bool ReadConfiguredDescriptionKey(DescriptionKey& key, std::string& error) {
    const std::filesystem::path folder = ProgramFolder() / "DEV";
    // Read the settings without CIniFile, which would create a missing setting.ini.
    std::string text;
    std::string setting;
    std::string ignored;
    // A missing or unreadable setting.ini is no error: setting stays empty and the default key
    // file is used.
    if (ReadWholeFile(folder / "setting.ini", text, ignored, 1u << 20)) {
        const IniDocument settings = IniDocument::Parse(text);
        if (const std::string* value = settings.Find("SET", "DescriptionKey")) setting = *value;
    }
    return ReadDescriptionKey(KeyFilePath(folder, setting), key, error);
}

void SetDescriptionKey(const DescriptionKey& key) {
    std::lock_guard lock(gKeyMutex);
    gKey = key;
}

void ClearDescriptionKey() {
    std::lock_guard lock(gKeyMutex);
    if (gKey) sodium_memzero(gKey->data(), gKey->size());
    gKey.reset();
}

bool CurrentDescriptionKey(DescriptionKey& key, std::string& error) {
    {
        std::lock_guard lock(gKeyMutex);
        if (gKey) {
            key = *gKey;
            return true;
        }
    }
    // Without a set key, the configured key is read on every call and is not stored in the slot.
    return ReadConfiguredDescriptionKey(key, error);
}

void SetDescriptionMessageSink(MessageSink sink) {
    std::lock_guard lock(gKeyMutex);
    gSink = std::move(sink);
}

void ReportDescriptionMessage(const MessageSink& preferred, const std::string& message) {
    if (preferred) {
        preferred(message);
        return;
    }
    MessageSink sink;
    {
        std::lock_guard lock(gKeyMutex);
        // The sink is copied under the lock and called after the lock is released. A sink that
        // itself calls SetDescriptionMessageSink therefore does not wait on a mutex its own thread
        // holds.
        sink = gSink;
    }
    if (sink) {
        sink(message);
    } else {
        std::cerr << message << '\n';
    }
}

std::string EncipherText(std::string_view text, const DescriptionKey& key) {
    std::string error;
    if (!InitSodium(error)) return {};
    // The output is sized for the header, the text and the tag, so it is never empty after
    // sealing. An empty result therefore means only that the library could not start.
    std::string sealed(kTextOffset + text.size() + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::copy(kMagic.begin(), kMagic.end(), sealed.begin());
    out[kVersionOffset] = kVersion;
    // Each call draws a new random nonce, so sealing the same text twice gives different output.
    randombytes_buf(out + kNonceOffset, kNonceSize);
    unsigned long long sealedSize = 0;
    // Bytes 0 to kNonceOffset (the magic and the version) are passed as associated data. Altering
    // them makes decryption fail, even though they are stored in the clear.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + kTextOffset, &sealedSize, reinterpret_cast<const unsigned char*>(text.data()),
        text.size(), out, kNonceOffset, nullptr, out + kNonceOffset, key.data());
    sealed.resize(kTextOffset + static_cast<size_t>(sealedSize));
    return sealed;
}

bool DecipherText(std::string_view sealed, const DescriptionKey& key, std::string& text,
                  std::string& error) {
    // text is cleared first, so every failure below leaves it empty.
    text.clear();
    if (!InitSodium(error)) return false;
    // The size check comes before any offset is used, so a short input cannot make the later
    // subtraction wrap.
    if (sealed.size() < kTextOffset + kTagSize || sealed.substr(0, kMagic.size()) != kMagic) {
        error = "not an enciphered description";
        return false;
    }
    if (static_cast<uint8_t>(sealed[kVersionOffset]) != kVersion) {
        error = "enciphered description of an unknown version";
        return false;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string plain(sealed.size() - kTextOffset - kTagSize, '\0');
    unsigned long long plainSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &plainSize, nullptr, in + kTextOffset,
            sealed.size() - kTextOffset, in, kNonceOffset, in + kNonceOffset, key.data()) != 0) {
        // The tag check cannot tell a wrong key from altered bytes, so one message covers both.
        error = "the enciphered description is damaged or was made with another key";
        return false;
    }
    plain.resize(static_cast<size_t>(plainSize));
    text = std::move(plain);
    return true;
}

bool EncipherFile(const std::filesystem::path& in, const std::filesystem::path& out,
                  const DescriptionKey& key, std::string& error) {
    std::string text;
    if (!ReadWholeFile(in, text, error, kMaxDescriptionSize)) return false;
    const std::string sealed = EncipherText(text, key);
    // The plaintext copy is wiped whether or not sealing succeeded.
    sodium_memzero(text.data(), text.size());
    if (sealed.empty()) {
        error = "the cipher library cannot start";
        return false;
    }
    return WriteFileAtomically(out, sealed, error);
}

bool DecipherToMemory(const std::filesystem::path& in, const DescriptionKey& key, std::string& text,
                      std::string& error) {
    std::string sealed;
    if (!ReadWholeFile(in, sealed, error, kMaxDescriptionSize)) return false;
    if (!DecipherText(sealed, key, text, error)) {
        // The file name is prefixed to deciphering errors. Read errors come back from
        // ReadWholeFile as they are.
        error = in.string() + ": " + error;
        return false;
    }
    return true;
}

}  // namespace qk
