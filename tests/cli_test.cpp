// ostrel-convert as scripts run it: the built program in its runnable tree, its files, its
// standard output and error, and its exit status.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "HostilePdf.h"
#include "MakePdf.h"
#include "ReadJpeg.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Wait fills one of these per finished run. Folding a signal into 128 + its number keeps it apart
// from ordinary exit codes below 128, so SIGTERM (15) reads as 143 and SIGINT (2) as 130.
struct Result {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

// Copies the whole file through its stream buffer in binary mode. A path that cannot be opened
// gives an empty string rather than an exception, which WorkersOf relies on when it tries /proc
// entries that are not processes.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files under `root`, as paths relative to it.
std::set<std::string> Files(const fs::path& root) {
  // A std::set keeps the relative names sorted and lets a test compare a whole folder against an
  // expected set in one check, so any extra or missing file fails it.
  std::set<std::string> files;
  // A folder that was never made gives the empty set instead of the iterator's exception; this is
  // how tests assert that nothing at all was written.
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

// Each test gets a fresh TempDir and the program runs with it as its working directory, so the
// relative names a test passes as arguments land inside it and Path maps them back for checking.
class Cli : public ::testing::Test {
 protected:
  // Starts the program with `args` in the test's folder; `setup` runs in the child first
  // (false: the child exits 77). Its output goes to files.
  pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              bool (*setup)(const char*) = nullptr, const char* setupArg = nullptr) {
    // The built program's path comes first, since execv takes raw[0] both as the file to run and
    // as the child's argv[0].
    std::vector<std::string> argv{OSTREL_CONVERT};
    argv.insert(argv.end(), args.begin(), args.end());
    // Output goes to files rather than pipes, so the parent has nothing to drain while the child
    // runs and reads both streams whole after waitpid; O_TRUNC in the child clears the previous
    // run's text.
    const std::string out = (dir.Path() / ".stdout").string();
    const std::string err = (dir.Path() / ".stderr").string();
    const pid_t pid = fork();
    if (pid == 0) {
      // Each failure before exec has its own status: 126 when the folder cannot be entered, 77
      // when setup refuses (the disk test reads this as a skip), and 127 when execv itself fails.
      if (chdir(dir.Path().c_str()) != 0) _exit(126);
      // setup runs after chdir, so relative paths such as MountSmall's "out" resolve inside the
      // test folder, and before execv, so what it changes (a private mount namespace) carries over
      // to the program.
      if (setup && !setup(setupArg)) _exit(77);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Only standard output and error are redirected; standard input stays the test's own.
      dup2(o, 1);
      dup2(e, 2);
      // putenv keeps the given pointer rather than a copy, which holds here because the caller's
      // strings stay in the child's memory until execv replaces it.
      for (const std::string& variable : env) putenv(const_cast<char*>(variable.c_str()));
      // execv wants a null-terminated array of non-const char*, so the pointers come from the
      // mutable copies in argv.
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      // Reached only when execv returns, that is, when it failed.
      _exit(127);
    }
    // The parent returns at once; each started child must be passed to Wait exactly once to be
    // reaped and to have its output read.
    return pid;
  }

  Result Wait(pid_t pid) {
    int status = 0;
    // Blocks until the child ends, so the output files read below are complete.
    waitpid(pid, &status, 0);
    Result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(dir.Path() / ".stdout");
    result.err = ReadFile(dir.Path() / ".stderr");
    return result;
  }

  // Start and Wait back to back, with no setup in the child.
  Result Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return Wait(Start(args, env));
  }

  // Writes a generated PDF of `pages` pages into the test folder and returns the relative name,
  // ready to be an argument; a failure is recorded without stopping the test.
  std::string Sample(const std::string& name, int pages) {
    EXPECT_TRUE(MakeSamplePdf((dir.Path() / name).string(), pages));
    return name;
  }

  fs::path Path(const std::string& name) const { return dir.Path() / name; }

  TempDir dir;
};

// Lists the names for failure messages, each followed by a space; an empty set gives an empty
// string.
std::string Join(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

TEST_F(Cli, WritesAFolderPerPdfWithPaddedNamesInEveryType) {
  // Twelve pages make the page numbers two digits wide, so page 1 is named 01.
  Sample("report.pdf", 12);
  struct Case {
    const char* type;
    std::set<std::string> files;
  };
  // Per-page types give one file per chosen page; tiff-multi, txt and rtf give one file per PDF,
  // named after the PDF alone with no page number.
  const std::vector<Case> cases{
      {"jpeg", {"report/report-01.jpg", "report/report-12.jpg"}},
      {"png", {"report/report-01.png", "report/report-12.png"}},
      {"tiff", {"report/report-01.tif", "report/report-12.tif"}},
      {"gif", {"report/report-01.gif", "report/report-12.gif"}},
      {"bmp", {"report/report-01.bmp", "report/report-12.bmp"}},
      {"pcx", {"report/report-01.pcx", "report/report-12.pcx"}},
      {"tga", {"report/report-01.tga", "report/report-12.tga"}},
      {"tiff-multi", {"report/report.tif"}},
      {"txt", {"report/report.txt"}},
      {"rtf", {"report/report.rtf"}},
  };
  for (const Case& c : cases) {
    const std::string out = std::string("out-") + c.type;
    // Each type writes into its own folder, so no run meets the previous run's files. -p 1,12
    // limits every run to two pages, and -r 20 keeps them small.
    const Result r = Run({"-t", c.type, "-r", "20", "-p", "1,12", "-o", out, "report.pdf"});
    EXPECT_EQ(r.status, 0) << c.type << ": " << r.err;
    EXPECT_EQ(Files(Path(out)), c.files) << c.type;
  }
  // The text output's single file also carries the words of page 12, not only those of the first
  // page.
  EXPECT_NE(ReadFile(Path("out-txt/report/report.txt")).find("Page 12"), std::string::npos);
  // --flat: straight into the output folder.
  EXPECT_EQ(Run({"--flat", "-r", "20", "-p", "2", "-o", "flat", "report.pdf"}).status, 0);
  // Only page 2 is converted, yet its name is padded to 02: the width follows the document's 12
  // pages, not the pages picked.
  EXPECT_EQ(Files(Path("flat")), std::set<std::string>{"report-02.jpg"});
}

TEST_F(Cli, TakesFoldersInSortedOrderAndKeepsTheirSubfolders) {
  fs::create_directories(Path("in/sub"));
  // The upper-case extension is still taken as a PDF, and the folder made for it is named without
  // the extension.
  Sample("in/b.pdf", 1);
  Sample("in/a.PDF", 2);
  Sample("in/sub/c.pdf", 1);
  // Not a PDF by its name, so it is passed over without failing the run.
  std::ofstream(Path("in/notes.txt")) << "not a PDF";
  // One worker: the documents are done one after the other, in order.
  Result r = Run({"-j", "1", "-r", "20", "--progress", "json", "-o", "flat", "in"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without -R the file in sub is not taken. a.PDF has two pages, so its files are named a-1 and
  // a-2 with no padding.
  EXPECT_EQ(Files(Path("flat")), (std::set<std::string>{"a/a-1.jpg", "a/a-2.jpg", "b/b-1.jpg"}));
  // Each document's JSON progress names its input. A missing in/a.PDF gives npos on the left and
  // fails, but a missing in/b.pdf would give npos on the right and still pass.
  EXPECT_LT(r.out.find("in/a.PDF"), r.out.find("in/b.pdf"));  // sorted
  // -R also takes in/sub/c.pdf and keeps its subfolder under the output, giving sub/c/c-1.jpg.
  r = Run({"-R", "-r", "20", "-o", "deep", "in"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(Path("deep")),
            (std::set<std::string>{"a/a-1.jpg", "a/a-2.jpg", "b/b-1.jpg", "sub/c/c-1.jpg"}));
}

TEST_F(Cli, SizesPagesByDpiOrPixelsAndHonoursQualityAndGray) {
  // A 720 x 360 point page. At 72 dpi one point is one pixel, so every expected size below is a
  // scaling of these numbers.
  EXPECT_TRUE(MakePdf(Path("wide.pdf").string(), {TestPage(720, 360)}));
  struct Case {
    std::vector<std::string> args;
    int width, height, components;
  };
  // Worked: -r 144 doubles each side (1440 x 720); --long-side 300 scales 720 to 300 and 360 to
  // 150; --fit 100x100 takes the smaller factor, 100/720, giving 100 x 50; --fit 1000x100 takes
  // 100/360, giving 200 x 100; -g leaves one component.
  const std::vector<Case> cases{
      {{"-r", "144"}, 1440, 720, 3},      {{"--long-side", "300"}, 300, 150, 3},
      {{"--fit", "100x100"}, 100, 50, 3}, {{"--fit", "1000x100"}, 200, 100, 3},
      {{"-r", "72", "-g"}, 720, 360, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new output folder for each case keeps the default existing-file rule from failing the
    // later runs.
    const std::string out = "out" + std::to_string(n++);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", out, "wide.pdf"});
    const Result r = Run(args);
    // A failed run leaves no image to read, so the test stops here.
    ASSERT_EQ(r.status, 0) << r.err;
    // One page, so the name carries a single-digit number.
    const JpegImage image = ReadJpeg(Path(out + "/wide/wide-1.jpg").string());
    EXPECT_TRUE(image.ok);
    EXPECT_EQ(image.width, c.width) << out;
    EXPECT_EQ(image.height, c.height) << out;
    EXPECT_EQ(image.components, c.components) << out;
  }
  Sample("photo.pdf", 1);
  ASSERT_EQ(Run({"-q", "10", "-o", "q10", "photo.pdf"}).status, 0);
  ASSERT_EQ(Run({"-q", "95", "-o", "q95", "photo.pdf"}).status, 0);
  // Quality 10 must come out at less than half the bytes of quality 95 for the same page.
  EXPECT_LT(fs::file_size(Path("q10/photo/photo-1.jpg")) * 2,
            fs::file_size(Path("q95/photo/photo-1.jpg")));
}

TEST_F(Cli, TiffCompressionAndTheProgressBarAreAsAsked) {
  Sample("doc.pdf", 2);
  std::map<std::string, std::uintmax_t> sizes;
  for (const char* compression : {"none", "lzw", "deflate", "jpeg"}) {
    const std::string out = std::string("tif-") + compression;
    const Result r = Run({"-t", "tiff", "--compression", compression, "-o", out, "doc.pdf"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each compression writes into its own folder, and only the first page's size is kept.
    sizes[compression] = fs::file_size(Path(out + "/doc/doc-1.tif"));
  }
  // Uncompressed is width x height x 3 and more; each compression makes it smaller.
  EXPECT_GT(sizes["none"], 1275u * 1650u * 3u);
  for (const char* compression : {"lzw", "deflate", "jpeg"})
    EXPECT_LT(sizes[compression] * 2, sizes["none"]) << compression;

  // The bar on stderr (forced: stderr is no terminal here), and its closing line.
  const Result r = Run({"--progress", "bar", "-r", "20", "-o", "bar", "doc.pdf"});
  EXPECT_EQ(r.status, 0);
  // "\x1b[K" is the terminal sequence that clears the rest of the line, written after each redraw
  // of the bar; "/2 pages" matches any redraw's count out of two.
  EXPECT_NE(r.err.find("/2 pages\x1b[K"), std::string::npos) << r.err;
  // The elapsed time is matched only up to "0:0", so the exact seconds of a short run do not
  // matter.
  EXPECT_NE(r.err.find("2 pages written, 0 skipped, 0 failed in 0:0"), std::string::npos) << r.err;
  // The bar goes to standard error only.
  EXPECT_TRUE(r.out.empty());
  // auto: nothing when stderr is no terminal.
  EXPECT_TRUE(Run({"-r", "20", "-o", "quiet", "doc.pdf"}).err.empty());
}

TEST_F(Cli, PageListsTakeTheirPagesOnceAndWarnAboutMissingOnes) {
  Sample("doc.pdf", 12);
  // Worked: 11- runs to the last page, 12; page 3, named twice, is written once; 5-6 gives 5 and
  // 6. The six files are 01, 03, 05, 06, 11 and 12.
  Result r = Run({"-r", "20", "-p", "11-,1,3,5-6,3", "-o", "out", "doc.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(Path("out")),
            (std::set<std::string>{"doc/doc-01.jpg", "doc/doc-03.jpg", "doc/doc-05.jpg",
                                   "doc/doc-06.jpg", "doc/doc-11.jpg", "doc/doc-12.jpg"}));
  // Pages beyond the end are a warning, not a failure: page 12 is still written and the status
  // stays 0.
  r = Run({"-r", "20", "-p", "12-20,40-", "-o", "more", "doc.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(Path("more")), std::set<std::string>{"doc/doc-12.jpg"});
  // Of 12-20 only 13-20 is reported, the part past the last page, while 40- is reported as given.
  EXPECT_NE(r.err.find("pages 13-20,40- are not in the document (12 pages)"), std::string::npos)
      << r.err;
}

TEST_F(Cli, ExistingFilesAreHandledAsAsked) {
  Sample("doc.pdf", 3);
  // The first run makes doc-1 to doc-3.
  ASSERT_EQ(Run({"-r", "20", "-o", "out", "doc.pdf"}).status, 0);
  const fs::path kept = Path("out/doc/doc-2.jpg");
  // Content that is not a JPEG shows whether a later run replaced this file.
  std::ofstream(kept) << "mine";
  // Leaving doc-3 missing shows which modes make the files that are absent.
  fs::remove(Path("out/doc/doc-3.jpg"));

  // fail: nothing at all is written for the PDF.
  Result r = Run({"-r", "20", "-o", "out", "doc.pdf"});
  // By default an existing file is an error for the whole PDF: the status is 1, doc-3 is not made
  // though absent, and the message names the first existing file, doc-1.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out/doc/doc-1.jpg exists; nothing was written"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("--if-exists"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("out/doc/doc-3.jpg")));
  EXPECT_EQ(ReadFile(kept), "mine");

  // skip: the existing files stay, the missing ones are made.
  r = Run({"-r", "20", "--if-exists", "skip", "--progress", "json", "-o", "out", "doc.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(kept), "mine");
  EXPECT_TRUE(fs::exists(Path("out/doc/doc-3.jpg")));
  // doc-1 and doc-2 exist and are skipped; only doc-3 is written.
  EXPECT_NE(r.out.find("\"written\":1,\"skipped\":2"), std::string::npos) << r.out;

  // number: a new base none of whose files exists.
  r = Run({"-r", "20", "--if-exists", "number", "-o", "out", "doc.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(Path("out/doc/doc-0-1.jpg")));
  EXPECT_EQ(ReadFile(kept), "mine");
  r = Run({"-r", "20", "--if-exists", "number", "-o", "out", "doc.pdf"});
  // With doc-0-* now present too, the next base is doc-1, whose page 3 file is doc-1-3.jpg.
  EXPECT_TRUE(fs::exists(Path("out/doc/doc-1-3.jpg")));

  // overwrite: replaced.
  r = Run({"-r", "20", "--if-exists", "overwrite", "-o", "out", "doc.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The kept file now decodes as a JPEG, so overwrite replaced it.
  EXPECT_TRUE(ReadJpeg(kept.string()).ok);
}

TEST_F(Cli, ShardsTogetherWriteExactlyTheWholeRun) {
  fs::create_directories(Path("in"));
  // Worked: d1 to d5 have 1, 3, 5, 7 and 9 pages, 25 in all.
  for (int i = 1; i <= 5; ++i) Sample("in/d" + std::to_string(i) + ".pdf", i * 2 - 1);
  // A whole run without --shard gives the set that the shards must add up to.
  ASSERT_EQ(Run({"-r", "20", "-o", "whole", "in"}).status, 0);
  const std::set<std::string> whole = Files(Path("whole"));
  ASSERT_EQ(whole.size(), 25u);
  for (const char* type : {"jpeg", "tiff-multi"}) {
    std::set<std::string> unioned;
    std::size_t total = 0;
    for (int i = 0; i < 4; ++i) {
      const std::string out = std::string("shards-") + type;
      const std::string shard = std::to_string(i) + "/4";
      const std::string part = out + "-" + std::to_string(i);
      // Shard i of 4 writes into a folder of its own, so the relative names of the shards can be
      // compared.
      const Result r = Run({"-r", "20", "-t", type, "--shard", shard, "-o", part, "in"});
      EXPECT_EQ(r.status, 0) << r.err;
      const std::set<std::string> files = Files(Path(part));
      if (std::string(type) == "jpeg") {
        // At least six per shard means pages, not only whole PDFs, are spread over the shards: a
        // shard holding just d1.pdf would have one file.
        EXPECT_GE(files.size(), 6u) << shard;  // 25 / 4
      }
      total += files.size();
      unioned.insert(files.begin(), files.end());
    }
    // A name in two shards counts twice in the total but once in the union, so any overlap makes
    // the two numbers differ.
    EXPECT_EQ(total, unioned.size()) << type << ": a file in two shards";
    if (std::string(type) == "jpeg") {
      // Together, the per-page shards are exactly the whole run.
      EXPECT_EQ(unioned, whole);
    } else {
      // One multi-page file per PDF gives five in all. Since the check above rules out a name in
      // two shards, each PDF's multi-page file is written by one shard only.
      EXPECT_EQ(unioned.size(), 5u) << Join(unioned);
    }
  }
}

TEST_F(Cli, BadInputGetsAClearMessageAndTheRightStatus) {
  Sample("good.pdf", 2);
  std::ofstream(Path("text.pdf")) << "just words, no PDF";
  fs::create_directories(Path("nopdfs"));
  const std::string password = "secret";
  // The locked PDF needs the user password "secret" to open.
  ASSERT_TRUE(MakePdf(Path("locked.pdf").string(), {TestPage()}, {password, "owner", -1}));
  std::ofstream(Path("wrong.txt")) << "nope\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Problems with an input end with status 1; problems with the command line end with status 2.
  const std::vector<Case> cases{
      {{"missing.pdf"}, 1, "missing.pdf: cannot open it: No such file or directory"},
      {{"nopdfs"}, 1, "nopdfs: no PDF files in this folder"},
      {{"text.pdf"}, 1, "text.pdf: cannot open it: it is not a PDF file"},
      {{"locked.pdf"}, 1, "locked.pdf: it needs a password"},
      {{"--password-file", "wrong.txt", "locked.pdf"}, 1, "the password does not open it"},
      {{"--password-file", "absent.txt", "good.pdf"}, 2, "--password-file absent.txt"},
      {{"--shard", "3/3", "good.pdf"}, 2, "shard numbers run from 0 to 2"},
      {{"--shard", "1", "good.pdf"}, 2, "--shard: expected I/N"},
      {{"--pages", "0", "good.pdf"}, 2, "--pages 0: expected page numbers from 1"},
      {{"--pages", "3-1", "good.pdf"}, 2, "--pages 3-1"},
      {{"--dpi", "-1", "good.pdf"}, 2, "--dpi"},
      {{"--fit", "0x10", "good.pdf"}, 2, "--fit"},
      {{"--dpi", "100", "--long-side", "50", "good.pdf"}, 2, "excludes"},
      {{"-t", "png", "-g", "good.pdf"}, 2, "--gray"},
      {{"-t", "webp", "good.pdf"}, 2, "--type"},
      {{"--frobnicate", "good.pdf"}, 2, "--frobnicate"},
      {{}, 2, "inputs is required"},
  };
  for (const Case& c : cases) {
    // Every case names the output folder out, so the check below shows that no case wrote
    // anything.
    std::vector<std::string> args{"-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    // Failures are labelled with the last argument, or with "(nothing)" for the empty command
    // line.
    const std::string what = c.args.empty() ? "(nothing)" : c.args.back();
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
    // Errors go to standard error only, and none of these runs writes a file.
    EXPECT_TRUE(r.out.empty()) << what;
    EXPECT_TRUE(Files(Path("out")).empty()) << what;
  }
  // An output folder that cannot be made is told once, and nothing is tried.
  std::ofstream(Path("afile")) << "x";
  // afile is a regular file, so afile/out cannot be made as a folder ("Not a directory"). good.pdf
  // is given twice to show that the run stops before any input.
  Result r = Run({"-o", "afile/out", "good.pdf", "good.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("afile/out: stopping: cannot make the output folder: Not a directory"),
            std::string::npos)
      << r.err;
  // good.pdf never appears in the errors: the run stopped before reaching any input, and the
  // folder error is reported once.
  EXPECT_EQ(r.err.find("good.pdf"), std::string::npos) << r.err;
  // A bad input costs only itself: the good one is converted beside it.
  r = Run({"-r", "20", "-o", "out", "missing.pdf", "good.pdf", "text.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Files(Path("out")), (std::set<std::string>{"good/good-1.jpg", "good/good-2.jpg"}));
  // Two PDFs whose files would have the same names: the second is left out, not mixed in.
  fs::create_directories(Path("other"));
  Sample("other/good.pdf", 1);
  // Both PDFs are named good.pdf, so both would write good/good-N.jpg; the first one listed wins.
  r = Run({"-r", "20", "-o", "same", "good.pdf", "other/good.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("other/good.pdf: its files would have the names of good.pdf's files"),
            std::string::npos)
      << r.err;
  // Only the first good.pdf's two pages are there: the second PDF's page 1 did not replace
  // good-1.jpg.
  EXPECT_EQ(Files(Path("same")), (std::set<std::string>{"good/good-1.jpg", "good/good-2.jpg"}));
}

TEST_F(Cli, ThePasswordComesFromAFileOrTheEnvironment) {
  ASSERT_TRUE(MakePdf(Path("locked.pdf").string(), {TestPage(), TestPage()}, {"s3cret", "o", -1}));
  // The password file holds a CRLF-ended first line and a second line; the run succeeds only if
  // the first line, without its line end, is taken as the password.
  std::ofstream(Path("pw.txt")) << "s3cret\r\nsecond line\n";
  Result r = Run({"-r", "20", "--password-file", "pw.txt", "-o", "a", "locked.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(Path("a")).size(), 2u);
  // The same password, given through the OSTREL_PASSWORD variable in the child's environment.
  r = Run({"-r", "20", "-o", "b", "locked.pdf"}, {"OSTREL_PASSWORD=s3cret"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(Path("b")).size(), 2u);
}

TEST_F(Cli, HostilePagesCostOnlyThemselvesWithTheirReason) {
  ASSERT_TRUE(MakeHostilePdf(Path("crash.pdf").string(), Hostile::Shading));
  ASSERT_TRUE(MakeHostilePdf(Path("slow.pdf").string(), Hostile::Tiling));
  ASSERT_TRUE(MakeHostilePdf(Path("huge.pdf").string(), Hostile::HugeBox));
  Sample("good.pdf", 2);
  // A 2 second page limit keeps the slow page's failure short. good.pdf sits between the hostile
  // PDFs to show that each failure costs only its own page.
  const Result r = Run({"-r", "20", "--page-timeout", "2", "--progress", "json", "-o", "out",
                        "crash.pdf", "good.pdf", "huge.pdf", "slow.pdf"});
  EXPECT_EQ(r.status, 1);
  // Each hostile PDF has three pages, the second being the hostile one; pages 1 and 3 are still
  // written, and three pages mean unpadded names.
  for (const char* name : {"crash", "slow", "huge"}) {
    const std::string stem = name;
    EXPECT_EQ(Files(Path("out/" + stem)),
              (std::set<std::string>{stem + "-1.jpg", stem + "-3.jpg"}));
  }
  EXPECT_EQ(Files(Path("out/good")).size(), 2u);
  for (const char* message : {"crash.pdf: page 2: the page's worker ended",
                              "slow.pdf: page 2: the page took longer than its time limit of 2 s",
                              "huge.pdf: page 2: the page is too large"})
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  // The JSON record of a failed page still names the file it would have written.
  EXPECT_NE(r.out.find("\"file\":\"slow.pdf\",\"page\":2,\"output\":\"out/slow/slow-2.jpg\","
                       "\"status\":\"failed\",\"error\":\"the page took longer"),
            std::string::npos)
      << r.out;
  // Worked: 3 hostile PDFs of 3 pages plus good.pdf's 2 make 11 pages; 8 are written (2 per
  // hostile PDF plus 2) and 3 fail, and the failures make the status 1.
  EXPECT_NE(r.out.find("\"summary\":true,\"files\":4,\"pages\":11,\"written\":8,\"skipped\":0,"
                       "\"failed\":3"),
            std::string::npos)
      << r.out;
}

TEST_F(Cli, InfoDescribesEachPdfAsJson) {
  ASSERT_TRUE(MakePdf(Path("a.pdf").string(), {TestPage(612, 792), TestPage(200, 100)}));
  ASSERT_TRUE(MakePdf(Path("nocopy.pdf").string(), {TestPage()}, {"", "owner", 4}));
  ASSERT_TRUE(MakePdf(Path("locked.pdf").string(), {TestPage()}, {"pw", "owner", -1}));
  // --info reads without converting, and a PDF that needs a password is described rather than
  // treated as an error: the status is 0.
  const Result r = Run({"--info", "a.pdf", "locked.pdf", "nocopy.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each line is compared whole, so the key order, numbers written as "612.0" and the locked PDF's
  // 0 pages and empty sizes are all fixed.
  const std::vector<std::string> expected{
      R"({"path":"a.pdf","pages":2,"page_sizes":[[612.0,792.0],[200.0,100.0]],"needs_password":false,"unlocked":true,"forbids_copying":false})",
      R"({"path":"locked.pdf","pages":0,"page_sizes":[],"needs_password":true,"unlocked":false,"forbids_copying":false})",
      R"({"path":"nocopy.pdf","pages":1,"page_sizes":[[612.0,792.0]],"needs_password":false,"unlocked":true,"forbids_copying":true})",
  };
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  // One JSON object per line, split on newlines for the comparison.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, expected);
}

// In the child: the output folder becomes a 64 KiB file system of its own (ENOSPC), or a
// read-only one; false without the rights to mount. Mounts are made private first where "/"
// is a mount point (in a chroot it is not, and nothing propagates from there anyway).
bool MountSmall(const char* options) {
  // The mount point must exist before the mount; it is made relative to the child's working
  // directory, which is the test folder.
  fs::create_directories("out");
  // A new mount namespace keeps the mount to this child and the program it becomes. Without the
  // right to create one, this fails and the child exits 77.
  if (unshare(CLONE_NEWNS) != 0) return false;
  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  // "ro" gives a read-only file system; anything else gives a writable one.
  const unsigned long flags = std::string(options) == "ro" ? MS_RDONLY : 0;
  // 64 KiB of tmpfs, so writes past that fail with ENOSPC.
  return mount("tmpfs", "out", "tmpfs", flags, "size=64k") == 0;
}

TEST_F(Cli, AFullOrReadOnlyDiskStopsTheRunWithItsReason) {
  fs::create_directories(Path("in"));
  // Three PDFs of 20 pages each at 150 dpi need far more than 64 KiB.
  for (int i = 1; i <= 3; ++i) Sample("in/d" + std::to_string(i) + ".pdf", 20);
  struct Case {
    const char* mount;
    const char* reason;
  };
  for (const Case& c :
       {Case{"rw", "No space left on device"}, Case{"ro", "Read-only file system"}}) {
    // MountSmall runs in the child before the program starts, so only the program sees the small
    // file system at out.
    const Result r = Wait(
        Start({"-r", "150", "--progress", "json", "-o", "out", "in"}, {}, MountSmall, c.mount));
    // GTEST_SKIP leaves the whole test, so the read-only case is skipped along with the full one.
    if (r.status == 77) GTEST_SKIP() << "no rights to mount a small file system";
    EXPECT_EQ(r.status, 1) << r.err;
    // The same "stopping: " wording as the output-folder case in the bad-input test.
    EXPECT_NE(r.err.find("stopping: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // It stopped at once instead of trying every remaining page.
    EXPECT_EQ(r.out.find("d3.pdf"), std::string::npos) << r.out;
  }
}

// The workers this process has started that are still alive.
int WorkersOf(pid_t parent) {
  // Counts /proc entries whose command line holds "rastmond-worker" and the parent's pid as text;
  // cmdline separates its arguments with NULs, and std::string::find searches across them.
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string cmdline = ReadFile(entry.path() / "cmdline");
    if (cmdline.find("rastmond-worker") != std::string::npos &&
        cmdline.find(std::to_string(parent)) != std::string::npos)
      ++count;
  }
  return count;
}

TEST_F(Cli, SigintAndSigtermStopAtOnceLeavingNothingHalfWritten) {
  ASSERT_TRUE(MakeHostilePdf(Path("slow.pdf").string(), Hostile::Tiling));  // page 2 never ends
  Sample("zz.pdf", 30);
  for (const int signal : {SIGINT, SIGTERM}) {
    const std::string out = "out" + std::to_string(signal);
    // -r 300 makes zz.pdf's pages slow enough that the run is far from done when the signal comes.
    const pid_t pid = Start({"-r", "300", "-o", out, "slow.pdf", "zz.pdf"});
    // Until page 1 is written and page 2 is in the hands of a worker.
    for (int i = 0; i < 200 && !fs::exists(Path(out + "/slow/slow-1.jpg")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Gives page 2 time to reach a worker after page 1 is written.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Workers must exist before the signal, or the zero count after it would prove nothing.
    ASSERT_GT(WorkersOf(pid), 0);
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, signal);
    const Result r = Wait(pid);
    // Under 2 seconds even though page 2 never ends: the worker is not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
    // Wait gives 128 + signal whether the program died of the signal or exited with that number.
    EXPECT_EQ(r.status, 128 + signal) << r.err;
    // The workers are gone by the time the program has been reaped.
    EXPECT_EQ(WorkersOf(pid), 0);
    for (const std::string& file : Files(Path(out))) {
      // No dot-named file is left in the output, and every file there decodes as a complete JPEG.
      EXPECT_NE(fs::path(file).filename().string()[0], '.') << file;
      EXPECT_TRUE(ReadJpeg(Path(out + "/" + file).string()).ok) << file;
    }
    // zz.pdf alone has 30 pages, so fewer files in all shows that the run stopped early.
    EXPECT_LT(Files(Path(out)).size(), 30u);  // stopped before the end
  }
}

}  // namespace
