// The main of the widget tests: a QApplication around GoogleTest.
#include "Application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Headless unless a platform is asked for (test discovery at build time asks for none).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);  // the product's own, with its error boundary
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
