// The about dialog as the desktop sees it: the name in the window list and for screen readers.
#include <QAccessible>
#include <QWindow>

#include <gtest/gtest.h>

#include "About.h"
#include "MuiContext.h"

namespace {

TEST(About, TheWindowIsNamedAbout) {
  MuiContext context;
  context.DataFolder = DATA_FOLDER;
  SetContextTag(&context);
  {
    TAboutForm about(nullptr);
    about.show();
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.windowHandle()->title(), "About");
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&about);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(QAccessible::Name), "About");
  }
  SetContextTag(nullptr);
}

}  // namespace
