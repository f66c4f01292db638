// The real program end to end: the launcher started in a copy of the runnable tree, with a
// stand-in user plug-in (tests/plugins/RobotModule.cpp) that answers its questions.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "MakePdf.h"
#include "Plug.h"
#include "ReadJpeg.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The raw waitpid status stays at -1 when the spawn fails, which WIFEXITED rejects. The pid names
// the shared memory that must be gone after exit. log holds the robot plug-in's lines, and err
// holds standard error, including the loader's trace.
struct ProgramRun {
  int status = -1;
  pid_t pid = 0;
  std::vector<std::string> log, err;
};

// Each test gets a fresh copy of the runnable tree with the robot plug-in added, plus its own
// home, config and runtime folders, so the user's real settings are neither read nor written.
class Product : public ::testing::Test {
 protected:
  void SetUp() override {
    tree = dir.Path() / "tree";
    home = dir.Path() / "home";
    fs::copy(APP_TREE, tree, fs::copy_options::recursive);
    // The robot goes only into the copy, so the built tree is left as it was for the other tests
    // and for the dlopen test below.
    fs::copy_file(ROBOT_SO, tree / "PlugDll" / "zz-robot.so");
    fs::create_directories(home / ".config");
    fs::create_directories(dir.Path() / "run");
    // Qt expects XDG_RUNTIME_DIR to be reachable only by its owner (0700).
    fs::permissions(dir.Path() / "run", fs::perms::owner_all);
  }

  // Runs the launcher to its end and then reads both files. rows becomes ROBOT_ROWS, and the robot
  // presses Convert only when the main window's list has exactly that many rows, so it is the
  // number of files the arguments should load.
  ProgramRun Start(const std::vector<std::string>& arguments, int rows) {
    const fs::path log = dir.Path() / "log", err = dir.Path() / "err";
    // LD_DEBUG=files makes the glibc loader trace each library it maps and unmaps to standard
    // error, which Unloaded searches.
    std::vector<std::string> env = {"HOME=" + home.string(),
                                    "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                    "XDG_RUNTIME_DIR=" + (dir.Path() / "run").string(),
                                    "QT_QPA_PLATFORM=offscreen",
                                    "OSTREL_TEST_LOG=" + log.string(),
                                    "ROBOT_ROWS=" + std::to_string(rows),
                                    "LD_DEBUG=files"};
    // Only PATH and the sanitizer options are passed on from the test's own environment;
    // everything else is left out.
    for (const char* name : {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
    std::vector<std::string> args = {(tree / "Ostrel").string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // The char pointers point into the strings themselves, so args and env must stay alive and
    // unchanged until the spawn returns.
    const auto pointers = [](std::vector<std::string>& texts) {
      std::vector<char*> p;
      for (std::string& t : texts) p.push_back(t.data());
      p.push_back(nullptr);
      return p;
    };
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error is truncated at each start, so err holds this run's output only.
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ProgramRun run;
    if (posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
      waitpid(run.pid, &run.status, 0);
    posix_spawn_file_actions_destroy(&actions);
    run.log = ReadLines(log);
    run.err = ReadLines(err);
    return run;
  }

  // The library was unloaded by the launcher (dlclose), not merely dropped at exit.
  bool Unloaded(const ProgramRun& run, const fs::path& library) {
    const std::string line = "file=" + library.string() + " [0];  destroying link map";
    // A dlclose that really unmaps the library prints this trace line. A library still mapped when
    // the process exits does not produce it, so a missing line means the library was never
    // unloaded.
    return std::any_of(run.err.begin(), run.err.end(),
                       [&](const std::string& l) { return l.find(line) != std::string::npos; });
  }
  void ExpectCleanExit(const ProgramRun& run) {
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    // Each library is checked only if it exists, because one test removes the options module
    // before starting.
    for (const fs::path& library : {tree / "dll/Tamberlo.so", tree / "PlugDll/SaveOptionXml.so",
                                    tree / "PlugDll/zz-robot.so"}) {
      if (fs::exists(library)) {
        EXPECT_TRUE(Unloaded(run, library)) << library;
      }
    }
    EXPECT_FALSE(fs::exists("/dev/shm/" + std::to_string(run.pid) + "Plug3.0"));
  }
  // Keeps what follows the five-character "box: " prefix, which is the box's title and text.
  std::vector<std::string> Boxes(const ProgramRun& run) {
    std::vector<std::string> boxes;
    for (const std::string& line : run.log)
      if (line.rfind("box: ", 0) == 0) boxes.push_back(line.substr(5));
    return boxes;
  }

  TempDir dir;
  fs::path tree, home;
};

TEST_F(Product, ConvertsTheStartupFilesAndUnloadsEverything) {
  const fs::path a = dir.Path() / "first.pdf", b = dir.Path() / "second report.pdf";
  ASSERT_TRUE(MakeSamplePdf(a.string(), 3));
  ASSERT_TRUE(MakeSamplePdf(b.string(), 12));
  // Two files are given, so the robot waits for two rows before it converts.
  const ProgramRun run = Start({"-f", a.string(), b.string()}, 2);
  ExpectCleanExit(run);
  const std::vector<std::string> expected = {"robot: started",
                                             "title: Ostrel PDF to JPEG",
                                             "application: Ostrel PDF to JPEG",
                                             "display name set: no",
                                             "icon: 4",
                                             "rows: 2",
                                             "convert",
                                             "box: Ostrel PDF to JPEG: Conversion is completed. "
                                             "Open output folder?",
                                             "converted"};
  EXPECT_EQ(run.log, expected);

  const fs::path out = home / "Documents/Glimmerhof Studio/Ostrel PDF to JPEG/Image";
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(out))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), out).string());
  std::sort(files.begin(), files.end());
  std::vector<std::string> pages;
  // The page numbers are padded to the width of the page count: three pages give "first-1", and
  // twelve give "second report-01" up to "second report-12".
  for (int i = 1; i <= 3; ++i) pages.push_back("first/first-" + std::to_string(i) + ".jpg");
  for (int i = 1; i <= 12; ++i)
    pages.push_back("second report/second report-" + std::string(i < 10 ? "0" : "") +
                    std::to_string(i) + ".jpg");
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(files, pages);
  for (const std::string& page : pages) {
    const JpegImage image = ReadJpeg((out / page).string());
    EXPECT_TRUE(image.ok) << page;
    // 8.5 inches at 150 dpi is 1275 pixels.
    EXPECT_EQ(image.width, 1275) << page;  // letter at 150 dpi
  }
}

TEST_F(Product, WithoutTheOptionsModuleOneErrorIsShownAndTheRunEnds) {
  // Without this module the program must stop with one box and still exit with 0 and unload
  // everything.
  fs::remove(tree / "PlugDll/SaveOptionXml.so");
  const ProgramRun run = Start({}, 0);
  ExpectCleanExit(run);
  // The title is set once the context is built, so the box still has the program's name.
  EXPECT_EQ(Boxes(run), std::vector<std::string>{
                            "Ostrel: The options module \"SaveOptionXml\" is not installed."});
}

TEST_F(Product, HostileAndUnusualNames) {
  const fs::path folder = dir.Path() / "we ird 'dir' \"x\"";
  fs::create_directories(folder);
  // 251 x's plus ".pdf" make 255 bytes, the usual limit for one file name.
  const std::string longName = std::string(251, 'x') + ".pdf";  // 255 bytes
  const std::vector<std::string> names = {
      "a b.pdf",   "it's \"q\" $(x) `y`.pdf",
      "-dash.pdf", "\u00dcn\u00efc\u00f6d\u00e9 \u6587\u5b57.pdf",
      "Case.pdf",  "case.pdf",
      longName};
  std::vector<std::string> arguments = {"-f"};
  for (const std::string& name : names) {
    ASSERT_TRUE(MakeSamplePdf((folder / name).string(), 1)) << name;
    arguments.push_back((folder / name).string());
  }
  // Files named like libraries that are not ones are passed over.
  std::ofstream(tree / "dll/AAA.SO") << "not a library";
  // The file starts like an ELF file but cannot be loaded; the run must still end cleanly and show
  // only the completion box.
  std::ofstream(tree / "PlugDll/broken.so") << "\x7f"
                                               "ELF garbage";
  const ProgramRun run = Start(arguments, static_cast<int>(names.size()));
  ExpectCleanExit(run);
  const fs::path out = home / "Documents/Glimmerhof Studio/Ostrel PDF to JPEG/Image";
  for (const std::string& name : names) {
    const std::string stem = name.substr(0, name.size() - 4);
    if (name == longName) continue;
    EXPECT_TRUE(ReadJpeg((out / stem / (stem + "-1.jpg")).string()).ok) << name;
  }
  // The long name's page file would be 257 bytes: its stem is shortened to fit, its number kept.
  const std::string longStem = longName.substr(0, 251);
  // The stem is cut to 249 bytes so that adding "-1.jpg" gives 249 + 6 = 255 bytes.
  EXPECT_TRUE(ReadJpeg((out / longStem / (std::string(249, 'x') + "-1.jpg")).string()).ok);
  EXPECT_EQ(Boxes(run), (std::vector<std::string>{
                            "Ostrel PDF to JPEG: Conversion is completed. Open output folder?"}));
}

TEST(KovraneMui, IsOfferedByThePluginAndCountsItsReferences) {
  // The module is looked up only after this library is loaded, and the test expects it to be
  // unregistered once the library is closed.
  void* library = dlopen(APP_TREE "/dll/Tamberlo.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  I_Plug* module = Plug::CreateModule("KovraneMui");
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(static_cast<I_KovraneMui*>(module)->Ready());
  // CreateModule hands out one reference, so the first two AddRef calls return 2 and then 3, and
  // three Release calls bring the count back to zero.
  EXPECT_EQ(module->AddRef(), 2);
  EXPECT_EQ(module->AddRef(), 3);
  for (int i = 0; i < 3; ++i) module->Release();  // the last one deletes it
  dlclose(library);
  EXPECT_EQ(Plug::OpenModuleManage(Plug::RegistryName), nullptr);  // unregistered at unload
}

}  // namespace
