// The controls a dialog is made of, as the program sees them over the sim desktop.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Control.h"
#include "platform/Form.h"
#include "platform/Runtime.h"
#include "platform/sim/Sim.h"
#include "tests/platform/TestDialog.h"

namespace {

using namespace platform;

// Each test gets its own dialog on a desktop reset just before the dialog is built, so text,
// values and positions set by one test don't reach the next.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    dialog_ = std::make_unique<TestDialog>();
  }
  std::unique_ptr<TestDialog> dialog_;
};

TEST_F(ControlsTest, CheckBoxHoldsZeroOneOrTwoAndTheUsersClickToggles) {
  CheckBox& box = dialog_->chkOption;
  int clicks = 0;
  box.Click = [&] { ++clicks; };
  for (const Integer v : {Integer{1}, Integer{2}, Integer{0}}) {
    box.SetValue(v);
    EXPECT_EQ(box.Value(), v);
  }
  // The box holds 0 from the last value of the loop above, and each value outside 0 to 2 leaves it
  // reading 0.
  for (const Integer bad : {Integer{3}, Integer{-1}, Integer{255}}) {
    box.SetValue(bad);
    EXPECT_EQ(box.Value(), 0) << bad;
  }
  EXPECT_EQ(clicks, 0);  // the program's changes raise nothing

  // Unlike SetValue, the user's toggle raises Click: 0 to 1, 1 to 0, then 2 to 1 makes three
  // clicks.
  sim::Toggle(box);
  EXPECT_EQ(box.Value(), 1);
  sim::Toggle(box);
  EXPECT_EQ(box.Value(), 0);
  box.SetValue(2);
  sim::Toggle(box);  // a grayed box becomes checked
  EXPECT_EQ(box.Value(), 1);
  EXPECT_EQ(clicks, 3);
}

TEST_F(ControlsTest, ButtonPressRaisesClick) {
  int clicks = 0;
  dialog_->cmdSave.Click = [&] { ++clicks; };
  sim::Press(dialog_->cmdSave);
  EXPECT_EQ(clicks, 1);
}

struct TypedCase {
  const char* name;
  int maxLength;
  std::string typed;
  std::string kept;
};

class TypingIntoALimitedBox : public ControlsTest,
                              public ::testing::WithParamInterface<TypedCase> {};

// The limit is set first, then applied to typing. It counts characters: four two-byte letters
// under a limit of 3 keep three letters, which are six bytes. Zero or a negative limit cuts
// nothing.
TEST_P(TypingIntoALimitedBox, KeepsAtMostMaxLengthCharacters) {
  TextBox& box = dialog_->txtSize;
  box.SetMaxLength(GetParam().maxLength);
  sim::Type(box, GetParam().typed);
  EXPECT_EQ(box.Text(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TypingIntoALimitedBox,
    ::testing::Values(TypedCase{"shorter", 3, "25", "25"}, TypedCase{"exact", 3, "999", "999"},
                      TypedCase{"longer", 3, "12345", "123"},
                      TypedCase{"characters_not_bytes", 3, "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F",
                                "\xC3\xA4\xC3\xB6\xC3\xBC"},
                      TypedCase{"no_limit", 0, "1234567890", "1234567890"},
                      TypedCase{"negative_is_no_limit", -4, "123456", "123456"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlsTest, TheProgramsTextIsKeptWhole) {
  dialog_->txtSize.SetText("12345");
  EXPECT_EQ(dialog_->txtSize.Text(), "12345");
  dialog_->txtList.SetText("a\r\nb\r\n");
  EXPECT_EQ(dialog_->txtList.Text(), "a\r\nb\r\n");
}

// The position is half of what the screen leaves over, in twips: a screen 15360 twips wide and a
// dialog of 4080 give a left edge of 5640.
TEST_F(ControlsTest, FixedDialogIsCentredEachTimeItShows) {
  auto& screen = sim::Desktop().screen;
  dialog_->Show();
  EXPECT_DOUBLE_EQ(dialog_->Left(), (screen.widthPx * screen.twipsPerPixelX - 4080) / 2);
  EXPECT_DOUBLE_EQ(dialog_->Top(), (screen.heightPx * screen.twipsPerPixelY - 4992) / 2);
  // Moved away from the centre, so the second Show has to work out the position again to pass.
  dialog_->SetLeft(0);
  dialog_->Hide();
  dialog_->Show();
  EXPECT_DOUBLE_EQ(dialog_->Left(), (screen.widthPx * screen.twipsPerPixelX - 4080) / 2);
}

// A control placed straight on the form has no container, so null here means the form itself.
TEST_F(ControlsTest, AControlInAFrameKnowsItsFrame) {
  EXPECT_EQ(dialog_->chkOption.Container(), &dialog_->frame);
  EXPECT_EQ(dialog_->cmdSave.Container(), nullptr);
}

}  // namespace
