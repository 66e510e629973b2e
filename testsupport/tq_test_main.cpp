// main() of every test executable: set up the private environment, run GoogleTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/tq_test_env.h"

int main(int argc, char** argv) {
  tqtest::InitEnvironment();
  testing::InitGoogleMock(&argc, argv);
  int rc = RUN_ALL_TESTS();
  tqtest::CleanupEnvironment();
  return rc;
}
