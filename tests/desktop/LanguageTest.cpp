// Qt's own words follow the system's language: a German desktop gets German standard buttons,
// while the program's own texts stay as they are.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <cstdlib>

#include "platform/Runtime.h"
#include "tests/support/OffscreenSession.h"

namespace {

class LanguageTest : public testsupport::OffscreenSessionTest {
 protected:
  static void SetUpTestSuite() {
    // Before the application reads the system's locale; no generated locale is needed.
    ::unsetenv("LANGUAGE");
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    OffscreenSessionTest::SetUpTestSuite();
  }
};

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
