// Runs the widget over the headless desktop with a fresh data root per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/frmMain.h"
#include "platform/sim/Sim.h"

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    root_ = std::filesystem::temp_directory_path() /
            ("vindaro-sim-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    sim::Desktop().appdata = root_.string();
  }
  void TearDown() override {
    form_.reset();
    std::filesystem::remove_all(root_);
  }

  frmMain& Form() {
    if (!form_) form_ = std::make_unique<frmMain>(app_);
    return *form_;
  }
  // Runs the start-up; true when the program ended inside it.
  bool Start() {
    try {
      Form().Load();
      return false;
    } catch (const sim::ProgramEnded&) {
      return true;
    }
  }
  // Runs `action`; true when it ended the program.
  template <typename F>
  static bool Ends(F&& action) {
    try {
      action();
      return false;
    } catch (const sim::ProgramEnded&) {
      return true;
    }
  }
  void DestroyForm() { form_.reset(); }

  std::filesystem::path DataFolderPath() const { return root_ / "Vindaro"; }

  std::filesystem::path root_;
  AppState app_;
  std::unique_ptr<frmMain> form_;
};
