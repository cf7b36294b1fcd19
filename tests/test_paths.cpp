/*
 * Returns the checkout, build and test-data folders fixed at build time.
 */
#include "test_paths.h"

namespace qk::test {

const char* SourceDir() { return QK_SOURCE_DIR; }
const char* BinDir() { return QK_BIN_DIR; }
const char* TestDataDir() { return QK_TEST_DATA_DIR; }

}  // namespace qk::test
