// A desktop session on Qt's offscreen platform for a whole suite: the application the desktop
// back-end needs, without a display.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/Runtime.h"

namespace testsupport {

class OffscreenSessionTest : public ::testing::Test {
 protected:
  // A suite that needs more of the environment sets it first and then calls this.
  static void SetUpTestSuite() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static char name[] = "vindaro_tests";
    static char* argv[] = {name, nullptr};
    session_ = new platform::Session(1, argv);
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

 private:
  static inline platform::Session* session_ = nullptr;
};

}  // namespace testsupport
