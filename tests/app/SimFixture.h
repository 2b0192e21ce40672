// Runs the program over the headless desktop with a fresh data root per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/Program.h"
#include "platform/Runtime.h"
#include "platform/sim/Sim.h"
#include "tests/support/TempFolder.h"

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    sim::Desktop().session.appdata = root_.Path().string();
    program_ = std::make_unique<Program>();
  }
  void TearDown() override { program_.reset(); }

  Program& Prog() { return *program_; }
  AppState& App() { return program_->App; }
  frmMain& Form() { return *program_->Main; }
  // Runs the start-up and what it left waiting (the update notice's answer); true when the
  // program ended inside it.
  bool Start() {
    try {
      Form().Load();
      platform::DoEvents();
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
  // Destroys the main window object, which raises its Terminate; the program's state stays.
  void DestroyForm() { program_->Main.reset(); }

  std::filesystem::path DataFolderPath() const { return root_.Path() / "Vindaro"; }

  testsupport::TempFolder root_{"sim"};
  std::unique_ptr<Program> program_;
};

// The same, started: the widget is up and the record of calls begins after its start-up.
class StartedSimTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_FALSE(Start());
    sim::Desktop().calls.clear();
    sim::Desktop().web.fetched.clear();  // the update notice asked for at start
    sim::Desktop().web.pointerWhileFetching.clear();
  }
};
