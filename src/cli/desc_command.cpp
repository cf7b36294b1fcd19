/*
 * Adds the desc command, whose encrypt and decrypt subcommands share one DescOptions held by a
 * shared_ptr that their callbacks keep alive. Each subcommand reads the key from --key-file or,
 * without it, from the configured key, then processes IN and writes OUT atomically, or to standard
 * output for "-". The key and the plain text are wiped with sodium_memzero once they have been
 * used. A failure prints to standard error and gives exit code 2; Finish then prints PASS or FAIL
 * and stores the code in exitCode.
 */
#include "cli/desc_command.h"

#include <sodium.h>

#include <iostream>
#include <memory>
#include <string>

#include "formats/atomic_file.h"
#include "formats/description_cipher.h"

namespace qk {
namespace {

// The exit code for every failure here, whether of the key, the read or the write.
constexpr int kExitBadInput = 2;

struct DescOptions {
    std::string in;
    std::string out;
    std::string keyFile;
};

bool KeyFor(const DescOptions& options, DescriptionKey& key, std::string& error) {
    // An empty keyFile means --key-file was not given, so the configured key is read instead.
    if (!options.keyFile.empty()) return ReadDescriptionKey(options.keyFile, key, error);
    return ReadConfiguredDescriptionKey(key, error);
}

int Encrypt(const DescOptions& options) {
    DescriptionKey key{};
    std::string error;
    if (!KeyFor(options, key, error)) {
        std::cerr << "qkprog desc: " << error << '\n';
        return kExitBadInput;
    }
    std::string text;
    // 16u << 20 caps the input at 16 × 1,048,576 bytes, that is 16 MiB.
    bool ok = ReadWholeFile(options.in, text, error, 16u << 20);
    if (ok) {
        const std::string sealed = EncipherText(text, key);
        // The plain text is wiped as soon as it is sealed, before the write that might fail.
        sodium_memzero(text.data(), text.size());
        if (options.out == "-") {
            std::cout.write(sealed.data(), static_cast<std::streamsize>(sealed.size()));
            // Writing to standard output counts as done only if the flush leaves the stream good,
            // so a failed write shows up here.
            ok = static_cast<bool>(std::cout.flush());
            if (!ok) error = "cannot write to standard output";
        } else {
            ok = WriteFileAtomically(options.out, sealed, error);
        }
    }
    // Reached on both paths, so the key is wiped whether the read or write succeeded or not.
    sodium_memzero(key.data(), key.size());
    if (!ok) {
        std::cerr << "qkprog desc: " << error << '\n';
        return kExitBadInput;
    }
    return 0;
}

int Decrypt(const DescOptions& options) {
    DescriptionKey key{};
    std::string error;
    if (!KeyFor(options, key, error)) {
        std::cerr << "qkprog desc: " << error << '\n';
        return kExitBadInput;
    }
    std::string text;
    bool ok = DecipherToMemory(options.in, key, text, error);
    // The key is not needed for writing, so it is wiped straight after deciphering.
    sodium_memzero(key.data(), key.size());
    if (ok) {
        if (options.out == "-") {
            std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
            ok = static_cast<bool>(std::cout.flush());
            if (!ok) error = "cannot write to standard output";
        } else {
            // The plain description is the maker's secret: only its owner may read the copy.
            ok = WriteFileAtomically(options.out, text, error, 0600);
        }
        // Wiped once the write has been tried, whatever its result.
        sodium_memzero(text.data(), text.size());
    }
    if (!ok) {
        std::cerr << "qkprog desc: " << error << '\n';
        return kExitBadInput;
    }
    return 0;
}

// The result line closes the command as it closes every other; when the description itself
// went to standard output, the line goes to standard error so that the text stays as it is.
int Finish(const DescOptions& options, int exitCode) {
    std::ostream& stream = options.out == "-" ? std::cerr : std::cout;
    stream << (exitCode == 0 ? "PASS" : "FAIL") << std::endl;
    return exitCode;
}

}  // namespace

void AddDescCommand(CLI::App& app, int& exitCode) {
    // Only the subcommand that runs fills options; the lambdas' copies keep it alive after this
    // function returns.
    auto options = std::make_shared<DescOptions>();
    CLI::App* desc = app.add_subcommand("desc", "Encipher or decipher chip description files");
    // desc on its own is a parse error: exactly one of encrypt or decrypt must follow it.
    desc->require_subcommand(1);
    const auto addFileArguments = [options](CLI::App* sub) {
        sub->add_option("IN", options->in, "Input file")->required();
        sub->add_option("OUT", options->out, "Output file, - for standard output")->required();
        sub->add_option("--key-file", options->keyFile,
                        "File holding the description key (64 hex digits)");
    };
    CLI::App* encrypt = desc->add_subcommand("encrypt", "Encipher a plain description");
    addFileArguments(encrypt);
    // exitCode is captured by reference, so the caller's variable must outlive parsing and the
    // callback.
    encrypt->callback([options, &exitCode] { exitCode = Finish(*options, Encrypt(*options)); });
    CLI::App* decrypt = desc->add_subcommand("decrypt", "Decipher a description");
    addFileArguments(decrypt);
    decrypt->callback([options, &exitCode] { exitCode = Finish(*options, Decrypt(*options)); });
}

}  // namespace qk
