// Qt's own words follow the system's language: a German desktop gets German standard buttons,
// while the program's own texts stay as they are.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <cstdlib>

#include "platform/Runtime.h"

namespace {

class LanguageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before the application reads the system's locale; no generated locale is needed.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("LANGUAGE");
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    static char name[] = "language_tests";
    static char* argv[] = {name, nullptr};
    session_ = new platform::Session(1, argv);
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  static platform::Session* session_;
};
platform::Session* LanguageTest::session_ = nullptr;

TEST_F(LanguageTest, StandardButtonsSpeakTheSystemsLanguage) {
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), "Abbrechen");
  EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove('&'), "OK");
  // Texts nobody translated stay as they were written.
  EXPECT_EQ(QCoreApplication::translate("Vindaro", "The song name was not found!"),
            "The song name was not found!");
}

}  // namespace
