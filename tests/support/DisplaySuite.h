// Test suites that start the real widget share one private display: started before the
// suite's first test and ended after its last, so no test waits for a new Xvfb.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/XServer.h"

namespace testsupport {

template <class Base = ::testing::Test>
class DisplaySuite : public Base {
 protected:
  static void SetUpTestSuite() { x_ = new XServer(); }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }

  static inline XServer* x_ = nullptr;
};

// Asks `condition` every `step` until it holds or `timeout` has passed; whether it held.
inline bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(step);
  }
  return condition();
}

}  // namespace testsupport
