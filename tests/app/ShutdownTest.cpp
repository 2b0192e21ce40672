#include "tests/app/SimFixture.h"

using ShutdownTest = SimTest;

enum class Way { Quit, Unload, Terminate };

class MutexLetGoOnce : public SimTest, public ::testing::WithParamInterface<std::vector<Way>> {};

// Whichever way out comes first lets the mutex go; the later ones find nothing to do.
TEST_P(MutexLetGoOnce, WhicheverWayComesFirst) {
  ASSERT_FALSE(Start());
  const platform::HANDLE mutex = App().InstanceMutex;
  ASSERT_NE(mutex, 0);

  for (Way way : GetParam()) {
    switch (way) {
      case Way::Quit:
        EXPECT_TRUE(Ends([&] { Form().QuitProgram(); }));
        sim::Desktop().session.ended = false;  // let later ways run as if the process had gone on
        break;
      case Way::Unload:
        sim::CloseFromOutside(Form());
        break;
      case Way::Terminate:
        DestroyForm();
        break;
    }
  }

  EXPECT_EQ(sim::CountCalls("ReleaseMutex"), 1);
  EXPECT_EQ(sim::CountCalls("CloseHandle"), 1);
  EXPECT_FALSE(sim::Mutex(mutex)->owned);
  EXPECT_TRUE(sim::Mutex(mutex)->closed);
  EXPECT_EQ(App().InstanceMutex, 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, MutexLetGoOnce,
                         ::testing::Values(std::vector<Way>{Way::Quit},
                                           std::vector<Way>{Way::Quit, Way::Unload, Way::Terminate},
                                           std::vector<Way>{Way::Unload},
                                           std::vector<Way>{Way::Unload, Way::Terminate},
                                           std::vector<Way>{Way::Unload, Way::Quit},
                                           std::vector<Way>{Way::Terminate}));

TEST_F(ShutdownTest, ReleaseComesBeforeClose) {
  ASSERT_FALSE(Start());
  const std::string handle = std::to_string(App().InstanceMutex);

  EXPECT_TRUE(Ends([&] { Form().QuitProgram(); }));

  const auto& calls = sim::Desktop().calls;
  const auto release = std::find(calls.begin(), calls.end(), "ReleaseMutex " + handle);
  const auto close = std::find(calls.begin(), calls.end(), "CloseHandle " + handle);
  const auto end = std::find(calls.begin(), calls.end(), "EndProgram");
  ASSERT_NE(release, calls.end());
  EXPECT_LT(release, close);
  EXPECT_LT(close, end);
}

TEST_F(ShutdownTest, QuitRunsNoCloseHandler) {
  ASSERT_FALSE(Start());
  EXPECT_TRUE(Ends([&] { Form().QuitProgram(); }));

  // A handler that ran now would let this stand-in handle go.
  App().InstanceMutex = 0x7777;
  sim::CloseFromOutside(Form());
  DestroyForm();

  EXPECT_EQ(sim::CountCalls("ReleaseMutex"), 1);
  EXPECT_EQ(sim::CountCalls("CloseHandle"), 1);
  EXPECT_EQ(sim::CountCalls("Closed"), 0);
  EXPECT_EQ(App().InstanceMutex, 0x7777);
}

TEST_F(ShutdownTest, OutsideCloseEndsTheMessageLoop) {
  ASSERT_FALSE(Start());

  sim::CloseFromOutside(Form());

  EXPECT_TRUE(sim::Desktop().session.mainFormClosed);
  EXPECT_FALSE(Form().Visible());
  EXPECT_FALSE(Form().Loaded());
}

TEST_F(ShutdownTest, FailedMutexCreationStillShutsDownQuietly) {
  ASSERT_FALSE(Start());
  App().InstanceMutex = 0;  // as if the creation had failed

  EXPECT_TRUE(Ends([&] { Form().QuitProgram(); }));

  EXPECT_EQ(sim::CountCalls("ReleaseMutex"), 0);
  EXPECT_TRUE(sim::Desktop().session.messageBoxes.empty());
}

// A close from outside can come while the start lets window messages run (the tray's step):
// the window unloads then, the rest of the start finds it gone, and no icon is left behind.
TEST_F(ShutdownTest, CloseFromOutsideDuringTheStartEndsTheProgram) {
  sim::Desktop().session.pending.push_back([this] { sim::CloseFromOutside(Form()); });

  EXPECT_FALSE(Start());

  EXPECT_TRUE(sim::Desktop().session.mainFormClosed);
  EXPECT_FALSE(Form().Loaded());
  EXPECT_FALSE(Prog().SysTray->Loaded());
  EXPECT_TRUE(sim::Desktop().tray.shown.empty()) << "an icon for a widget that has gone";
  EXPECT_EQ(sim::CountCalls("ReleaseMutex"), 1);
}
