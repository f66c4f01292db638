// A test of the engine in process: a folder of its own for its documents and output, and the
// engine's test settings put back after it.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Engine.h"
#include "MakePdf.h"
#include "TestSupport.h"

class EngineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    rastmond::SetRenderThreads(0);
    rastmond::SetBandBytes(0);
    rastmond::SetWholePageBytes(0);
    rastmond::SetPageTimeLimit(0);
    rastmond::SetWorkerProgram("");
  }
  // `pages` sample pages in the test's folder; the path.
  std::string Pdf(const std::string& name, int pages) {
    const std::string path = (dir.Path() / name).string();
    EXPECT_TRUE(MakeSamplePdf(path, pages));
    return path;
  }
  // A new folder in the test's folder.
  std::filesystem::path OutDir(const std::string& name) {
    const std::filesystem::path out = dir.Path() / name;
    std::filesystem::create_directories(out);
    return out;
  }
  TempDir dir;
};
