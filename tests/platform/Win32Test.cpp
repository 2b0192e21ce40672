// What a system call means does not depend on the back-end: a handle that names nothing, or
// the wrong kind of thing, is a clean miss.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Control.h"
#include "platform/Form.h"
#include "platform/Win32.h"
#include "platform/sim/Sim.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace platform;

class Window final : public Form {
 public:
  Window() : Form("frmTest") {}
  ComboBox cmbList{*this, "cmbList"};
  TextBox txtField{*this, "txtField"};
};

class Win32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    window_ = std::make_unique<Window>();
    window_->Load();
  }
  std::unique_ptr<Window> window_;
};

TEST_F(Win32Test, DeadOrMadeUpWindowHandlesAreCleanMisses) {
  const HWND form = window_->hWnd();
  const HWND combo = window_->cmbList.hWnd();
  window_.reset();  // both handles now name nothing
  for (const HWND dead : {form, combo, HWND{0}, HWND{12345}, HWND_TOPMOST}) {
    EXPECT_EQ(SetWindowPos(dead, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE), 0) << dead;
    EXPECT_EQ(SendMessageA(dead, CB_SHOWDROPDOWN, 1, 0), 0) << dead;
    EXPECT_EQ(SendMessageA(dead, WM_NCLBUTTONDOWN, HTCAPTION, 0), 0) << dead;
  }
  EXPECT_EQ(sim::CountCalls("BeginMove"), 0);
}

TEST_F(Win32Test, EachMessageActsOnlyOnItsKindOfTarget) {
  // A window-only message to a control, a combo box message to a window or a text box.
  EXPECT_EQ(SendMessageA(window_->cmbList.hWnd(), WM_NCLBUTTONDOWN, HTCAPTION, 0), 0);
  EXPECT_EQ(SendMessageA(window_->hWnd(), CB_SHOWDROPDOWN, 1, 0), 0);
  EXPECT_EQ(SendMessageA(window_->txtField.hWnd(), CB_SHOWDROPDOWN, 1, 0), 0);
  EXPECT_EQ(SetWindowPos(window_->cmbList.hWnd(), HWND_TOPMOST, 0, 0, 0, 0, 3), 0);
  EXPECT_EQ(sim::CountCalls("BeginMove"), 0);
  EXPECT_FALSE(window_->Topmost());

  // The right targets.
  EXPECT_EQ(SendMessageA(window_->cmbList.hWnd(), CB_SHOWDROPDOWN, 1, 0), 1);
  EXPECT_TRUE(window_->cmbList.DroppedDown());
  EXPECT_EQ(SendMessageA(window_->hWnd(), WM_NCLBUTTONDOWN, 1, 0), 0);  // not the caption
  EXPECT_EQ(sim::CountCalls("BeginMove"), 0);
  EXPECT_EQ(SendMessageA(window_->hWnd(), WM_NCLBUTTONDOWN, HTCAPTION, 0), 0);
  EXPECT_EQ(sim::CountCalls("BeginMove frmTest"), 1);
  EXPECT_EQ(SetWindowPos(window_->hWnd(), HWND_TOPMOST, 0, 0, 0, 0, 3), 1);
  EXPECT_TRUE(window_->Topmost());
}

TEST_F(Win32Test, MutexHandlesAreNotWindowsAndWindowsAreNotMutexes) {
  const HANDLE mutex = CreateMutexA(nullptr, True, "Test");
  EXPECT_EQ(SetWindowPos(mutex, HWND_TOPMOST, 0, 0, 0, 0, 3), 0);
  EXPECT_EQ(CloseHandle(window_->hWnd()), 0);
  EXPECT_EQ(ReleaseMutex(window_->hWnd()), 0);
  EXPECT_EQ(ReleaseMutex(mutex), 1);
  EXPECT_EQ(ReleaseMutex(mutex), 0);  // no longer owned
  EXPECT_EQ(CloseHandle(mutex), 1);
  EXPECT_EQ(CloseHandle(mutex), 0);
}

// Only the start window's close ends the message loop; another window closing does not.
TEST_F(Win32Test, OnlyTheStartWindowEndsTheLoop) {
  Window other;
  other.Load();
  sim::CloseFromOutside(other);
  EXPECT_FALSE(sim::Desktop().session.mainFormClosed);
  sim::CloseFromOutside(*window_);
  EXPECT_TRUE(sim::Desktop().session.mainFormClosed);
}

TEST_F(Win32Test, FetchLeavesAFileOnlyForAWholeAnswer) {
  testsupport::TempFolder folder("fetch");
  const auto& dir = folder.Path();
  sim::Desktop().web.answers["http://h/ok"] = "body";
  EXPECT_EQ(URLDownloadToFileA(nullptr, "http://h/ok", (dir / "a").c_str(), 0, nullptr), 0);
  EXPECT_NE(URLDownloadToFileA(nullptr, "http://h/missing", (dir / "b").c_str(), 0, nullptr), 0);
  EXPECT_NE(URLDownloadToFileA(nullptr, nullptr, (dir / "c").c_str(), 0, nullptr), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "a"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

}  // namespace
