#pragma once

// Where tests and benchmarks find the checkout and the built programs. The paths live in one
// compiled file, so every other test source is the same in every clone of the repository and
// the compiler cache can share it.
namespace qk::test {

const char* SourceDir();    // the checkout
const char* BinDir();       // the build's program folder: executables and the copied data/
const char* TestDataDir();  // tests/data

}  // namespace qk::test
