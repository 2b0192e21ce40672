// The dialog controls' Qt peers, for real (offscreen): what the user sees and does reaches
// the program's controls, and the program's values show.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <cstdlib>
#include <memory>

#include "platform/Control.h"
#include "platform/Form.h"
#include "platform/Runtime.h"
#include "tests/platform/TestDialog.h"
#include "tests/support/OffscreenSession.h"

namespace {

using namespace platform;

template <typename W>
W* Find() {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* found = qobject_cast<W*>(w)) return found;
  return nullptr;
}

class ControlPeersTest : public testsupport::OffscreenSessionTest {
 protected:
  void SetUp() override {
    dialog_ = std::make_unique<TestDialog>();
    dialog_->Show();
    QCoreApplication::processEvents();  // what the showing posted runs
  }
  void TearDown() override {
    dialog_.reset();
    // Widgets of an unloaded window go once the event loop runs: let them go now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::unique_ptr<TestDialog> dialog_;
};

TEST_F(ControlPeersTest, CheckBoxShowsItsValueAndTheUsersClickReachesIt) {
  auto* box = Find<QCheckBox>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Autohide Vindaro on idle ");
  EXPECT_EQ(box->parentWidget(), Find<QGroupBox>()) << "a control in a frame sits in it";
  EXPECT_EQ(box->geometry(), QRect(8, 16, 200, 17));

  dialog_->chkOption.SetValue(2);
  EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
  int clicks = 0;
  dialog_->chkOption.Click = [&] { ++clicks; };
  box->click();
  EXPECT_EQ(dialog_->chkOption.Value(), 1);
  box->click();
  EXPECT_EQ(dialog_->chkOption.Value(), 0);
  EXPECT_EQ(box->checkState(), Qt::Unchecked);
  EXPECT_EQ(clicks, 2);
}

TEST_F(ControlPeersTest, ButtonAndFrameShowTheirCaptions) {
  auto* button = Find<QPushButton>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Save");
  int clicks = 0;
  dialog_->cmdSave.Click = [&] { ++clicks; };
  button->click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(Find<QGroupBox>()->title(), "Playlist History");
}

// A Save button unloads its own window from inside its click: the widgets must outlive the
// mouse event that is still being delivered to them (the sanitizer build sees any slip).
TEST_F(ControlPeersTest, AButtonMayUnloadItsOwnWindow) {
  dialog_->cmdSave.SetWidth(60);
  dialog_->cmdSave.SetHeight(25);
  QPointer<QPushButton> button = Find<QPushButton>();
  ASSERT_TRUE(button);
  int clicks = 0;
  dialog_->cmdSave.Click = [&] {
    ++clicks;
    dialog_->Unload();
  };
  const QPointF centre = QRectF(button->rect()).center();
  QMouseEvent press(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, button->mapToGlobal(centre),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(button, &press);
  QApplication::sendEvent(button, &release);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(dialog_->Loaded());
  EXPECT_FALSE(button->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(button) << "gone once the event loop ran";
  // Loaded again, it has widgets of its own.
  dialog_->Show();
  QCoreApplication::processEvents();
  EXPECT_NE(Find<QPushButton>(), nullptr);
}

// The window manager's close request can come while a first showing still waits for its
// paint: the window unloads then and there, and the showing ends without touching what the
// unload took away (the sanitizer build sees any slip).
TEST_F(ControlPeersTest, AWindowClosedWhileItsFirstShowingWaitsUnloads) {
  dialog_->Unload();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  dialog_->Load();  // a window of its own, not shown yet
  QPointer<QWidget> window = Find<QGroupBox>()->window();
  ASSERT_TRUE(window);
  QCoreApplication::postEvent(window, new QCloseEvent);

  dialog_->Show();

  EXPECT_FALSE(dialog_->Loaded());
  EXPECT_FALSE(dialog_->Visible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(window) << "gone once the event loop ran";
}

TEST_F(ControlPeersTest, SizeFieldTakesAtMostItsMaxLength) {
  auto* field = Find<QLineEdit>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->maxLength(), 3);
}

TEST_F(ControlPeersTest, MultiLineBoxShowsLinesAndHandsBackCrLf) {
  auto* editor = Find<QPlainTextEdit>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  dialog_->txtList.SetText("one\r\ntwo\r\n");
  EXPECT_EQ(editor->toPlainText(), "one\ntwo\n");
  EXPECT_EQ(dialog_->txtList.Text(), "one\r\ntwo\r\n");  // showing is no edit

  editor->setPlainText("three\nfour");  // as the user's editing leaves it
  EXPECT_EQ(dialog_->txtList.Text(), "three\r\nfour");
}

TEST_F(ControlPeersTest, FixedDialogHasACaptionAndNoWayToResize) {
  QWidget* window = Find<QGroupBox>()->window();
  EXPECT_EQ(window->windowTitle(), ":: Dialog ::");
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::Dialog));
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
}

// A window whose label is hidden as it loads, as the widget's watch link is: its caption is
// measured later, and must be there, fitted and sized, by the time it shows.
class LabelWindow final : public platform::Form {
 public:
  LabelWindow() : Form("frmLabel") {
    SetCaption("Label window");
    SetWidth(3000);
    SetHeight(1500);
    lblLink.Move(20, 50);
    lblLink.SetWidth(12);
    lblLink.SetCaption("::::");
    lblLink.SetFont({"Arial", 6, 0});
    lblLink.SetAutoSize(true);
    lblLink.SetVisible(false);
  }
  platform::Label lblLink{*this, "lblLink"};
};

QLabel* LabelOf(const QString& windowTitle) {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* label = qobject_cast<QLabel*>(w);
        label && label->window()->windowTitle() == windowTitle)
      return label;
  return nullptr;
}

TEST_F(ControlPeersTest, AHiddenLabelIsReadyOnceTheLoopRunsAndShowsItsLatestCaptionAtOnce) {
  LabelWindow window;
  window.Show();
  QLabel* label = LabelOf("Label window");
  ASSERT_NE(label, nullptr);
  EXPECT_FALSE(label->isVisible());
  QCoreApplication::processEvents();
  EXPECT_EQ(label->text(), "::::");
  EXPECT_FALSE(label->isVisible());
  EXPECT_EQ(label->size(), label->sizeHint()) << "sized to its caption";
  EXPECT_LE(label->font().pointSizeF(), 6.0);

  // Changed while hidden, then shown: right away, without the event loop.
  window.lblLink.SetCaption(":: :: :: ::");
  window.lblLink.SetVisible(true);
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text(), ":: :: :: ::");
  EXPECT_EQ(label->size(), label->sizeHint());
  EXPECT_EQ(label->pos(), QPoint(20, 50));

  window.Unload();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
