// The engine loaded by a relative name finds its worker beside itself even after the program
// has changed its working folder.
#include <dlfcn.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "MakePdf.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

TEST(RelativeLoad, TheWorkerIsFoundAfterTheWorkingFolderChanges) {
  TempDir dir;
  const fs::path pdf = dir.Path() / "two.pdf";
  ASSERT_TRUE(MakeSamplePdf(pdf.string(), 2));
  const fs::path library = RASTMOND_LIBRARY;
  const fs::path before = fs::current_path();
  fs::current_path(library.parent_path());
  // The "./" prefix makes dlopen treat the name as a path relative to the current working folder,
  // so the engine's own location is known only in relative form.
  void* engine = dlopen(("./" + library.filename().string()).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(engine, nullptr) << dlerror();
  // Moving to the temporary folder means a worker looked up relative to the working folder would
  // not be found, so the conversion succeeds only if it is found beside the library.
  fs::current_path(dir.Path());
  using Open = int (*)(const char*, int);
  using Jpg = int (*)(int, const char*, const char*, int, int, int, int, void*, int, int);
  auto open = reinterpret_cast<Open>(dlsym(engine, "OpenPDF"));
  auto jpg = reinterpret_cast<Jpg>(dlsym(engine, "PDF2JPG"));
  ASSERT_TRUE(open && jpg);
  const int h = open(pdf.c_str(), 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(jpg(h, dir.Path().c_str(), "p", 20, 20, 1, 2, nullptr, 75, 0), 0);
  fs::current_path(before);
  // The two-page sample should give one file per page, named from the "p" prefix.
  EXPECT_TRUE(fs::exists(dir.Path() / "p-1.jpg") && fs::exists(dir.Path() / "p-2.jpg"));
}
