// Where the tests find the program, the sources and their data. The paths
// are those of the build that made the test programs; they are kept out of
// the compile lines so that a compilation does not depend on where the clone
// lies.
#pragma once

namespace ztest {
extern const char* const kZurarBinary;  // the built zurar
extern const char* const kSourceDir;    // the top of the source tree
extern const char* const kTestData;     // tests/data
extern const char* const kBuildDir;     // the build folder (its install rules, its package)
}  // namespace ztest

#define ZURAR_BINARY (::ztest::kZurarBinary)
#define ZURAR_SOURCE_DIR (::ztest::kSourceDir)
#define ZURAR_TEST_DATA (::ztest::kTestData)
