#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "Engine.h"
#include "EngineFixture.h"
#include "HostilePdf.h"
#include "MakePdf.h"
#include "RawPdf.h"
#include "ReadJpeg.h"
#include "RenderWhole.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

class Engine : public EngineTest {};

TEST_F(Engine, OpenRefusesWhatIsNotADocumentWithPages) {
  const fs::path d = dir.Path();
  std::ofstream(d / "empty.pdf").close();
  std::ofstream(d / "text.pdf") << "This is not a PDF at all, just some words.\n";
  std::ofstream(d / "nopages.pdf") << "%PDF-1.4\n1 0 obj <</Type/Catalog>> endobj\n"
                                      "trailer <</Root 1 0 R/Size 2>>\n%%EOF\n";
  fs::create_directories(d / "folder.pdf");
  for (const char* name : {"missing.pdf", "empty.pdf", "text.pdf", "nopages.pdf", "folder.pdf"})
    EXPECT_LT(OpenPDF((d / name).c_str(), 0), 0) << name;
  EXPECT_LT(OpenPDF(nullptr, 0), 0);
  EXPECT_LT(OpenPDF("", 0), 0);
  if (geteuid() != 0) {  // root reads anything
    const std::string locked = Pdf("locked.pdf", 1);
    chmod(locked.c_str(), 0);
    EXPECT_LT(OpenPDF(locked.c_str(), 0), 0);
  }
}

TEST_F(Engine, CountsPagesAndIgnoresWhatIsNotOpen) {
  const int a = OpenPDF(Pdf("three.pdf", 3).c_str(), 0);
  const int b = OpenPDF(Pdf("none.pdf", 0).c_str(), 0);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(GetPageCount(a), 3);
  EXPECT_EQ(GetPageCount(b), 0);  // a page tree without pages opens
  EXPECT_EQ(ClosePDF(a), 0);
  EXPECT_EQ(GetPageCount(a), -1);
  for (const int h : {a, 0, -1, -4, 999}) {
    EXPECT_EQ(ClosePDF(h), -1) << h;
    EXPECT_EQ(PDF2JPG(h, OutDir("out").c_str(), "x", 72, 72, 1, 1, nullptr, 75, 0), -1) << h;
  }
  EXPECT_EQ(Listing(dir.Path() / "out"), std::vector<std::string>{});
  ClosePDF(b);
}

TEST_F(Engine, RepairsABrokenCrossReferenceTable) {
  const std::string path = Pdf("broken.pdf", 2);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bytes.resize(bytes.rfind("xref"));  // no table, no trailer
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  const int h = OpenPDF(path.c_str(), 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(GetPageCount(h), 2);
  ClosePDF(h);
}

TEST_F(Engine, APasswordProtectedDocumentOpensButDoesNotConvert) {
  const std::string path = (dir.Path() / "secret.pdf").string();
  ASSERT_TRUE(MakePdf(path, std::vector<TestPage>(2), {"user", "owner", -1}));
  const int h = OpenPDF(path.c_str(), 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(GetPageCount(h), 2);
  EXPECT_EQ(PDF2JPG(h, OutDir("out").c_str(), "secret", 72, 72, 1, 2, nullptr, 75, 0), -2);
  EXPECT_EQ(Listing(dir.Path() / "out"), std::vector<std::string>{});
  ClosePDF(h);
}

TEST_F(Engine, NamesPadsAndClampsPages) {
  const int h = OpenPDF(Pdf("twelve.pdf", 12).c_str(), 0);
  const fs::path some = OutDir("some"), all = OutDir("all");
  EXPECT_EQ(PDF2JPG(h, some.c_str(), "report", 20, 20, 3, 5, nullptr, 75, 0), 0);
  EXPECT_EQ(Listing(some),
            (std::vector<std::string>{"report-03.jpg", "report-04.jpg", "report-05.jpg"}));
  EXPECT_EQ(PDF2JPG(h, all.c_str(), "r", 20, 20, -3, 40, nullptr, 75, 0), 0);  // no "/" at end
  EXPECT_EQ(Listing(all).size(), 12u);
  EXPECT_EQ(Listing(all).front(), "r-01.jpg");
  EXPECT_EQ(Listing(all).back(), "r-12.jpg");
  EXPECT_EQ(PDF2JPG(h, some.c_str(), "none", 20, 20, 13, 20, nullptr, 75, 0), 0);
  EXPECT_EQ(Listing(some).size(), 3u);
  ClosePDF(h);

  const int five = OpenPDF(Pdf("five.pdf", 5).c_str(), 0);
  const fs::path single = OutDir("single");
  EXPECT_EQ(PDF2JPG(five, single.c_str(), "f", 20, 20, 5, 5, nullptr, 75, 0), 0);
  EXPECT_EQ(Listing(single), std::vector<std::string>{"f-5.jpg"});
  ClosePDF(five);
}

// A name that would pass the file system's 255 bytes loses the end of its base, never part of
// a character, and keeps its page number: the C calls, ConvertPages and the one-file outputs.
TEST_F(Engine, NamesNearTheFileSystemLimitAreShortened) {
  const std::string emoji = "\xF0\x9F\x98\x80";                                 // 4 bytes
  const std::string base = "\xC3\xA9" + std::string(240, 'a') + emoji + emoji;  // 250 bytes
  ASSERT_EQ(base.size(), 250u);
  // "-1.jpg" leaves 249 bytes, "-01.jpg" 248: both cut into the last emoji, which goes whole.
  const std::string kept = base.substr(0, 246);
  EXPECT_EQ(rastmond::PageFileName(base, 3, 9, ".jpg"), kept + "-3.jpg");
  EXPECT_EQ(rastmond::PageFileName(base, 3, 12, ".jpg"), kept + "-03.jpg");
  EXPECT_EQ(rastmond::PageFileName("short", 3, 12, ".jpg"), "short-03.jpg");
  EXPECT_EQ(rastmond::DocumentFileName(base, ".tif"), base + ".tif");          // 254 bytes fit
  EXPECT_EQ(rastmond::DocumentFileName(base + emoji, ".txt"), base + ".txt");  // 258 bytes

  const int h = OpenPDF(Pdf("three.pdf", 3).c_str(), 0);
  const fs::path c = OutDir("c"), cpp = OutDir("cpp"), one = OutDir("one");
  EXPECT_EQ(PDF2JPG(h, c.c_str(), base.c_str(), 20, 20, 1, 3, nullptr, 75, 0), 0);
  const std::vector<std::string> pages{kept + "-1.jpg", kept + "-2.jpg", kept + "-3.jpg"};
  EXPECT_EQ(Listing(c), pages);
  for (const std::string& name : pages) EXPECT_TRUE(ReadJpeg((c / name).string()).ok);
  rastmond::ConvertOptions options;
  options.dpi = 20;
  std::vector<std::string> reported;
  const auto onPage = [&](const rastmond::PageOutcome& page) {
    EXPECT_TRUE(page.done) << page.reason;
    reported.push_back(fs::path(page.path).filename());
    return true;
  };
  EXPECT_EQ(rastmond::ConvertPages(h, cpp.string(), base, {1, 2, 3}, options, onPage).code, 0);
  EXPECT_EQ(Listing(cpp), pages);
  EXPECT_EQ(reported, pages);
  const std::string longer = base + "\xC3\xA9\xC3\xA9";  // 254 bytes: the extensions do not fit
  options.type = rastmond::OutputType::TiffMulti;
  EXPECT_EQ(rastmond::ConvertPages(h, one.string(), longer, {1, 2}, options, nullptr).code, 0);
  options.type = rastmond::OutputType::Text;
  options.extension = ".notes";
  EXPECT_EQ(rastmond::ConvertPages(h, one.string(), longer, {1, 2}, options, nullptr).code, 0);
  EXPECT_EQ(PDF2TIF(h, c.c_str(), longer.c_str(), 20, 20, 1, 3, nullptr, 5, 24, 1), 0);
  // ".tif" leaves 251 bytes, which would split the first added "\xC3\xA9"; ".notes" 249.
  EXPECT_EQ(Listing(one), (std::vector<std::string>{kept + ".notes", base + ".tif"}));
  EXPECT_TRUE(fs::exists(c / (base + ".tif")));
  ClosePDF(h);
}

TEST_F(Engine, SizeChannelsAndDensityFollowTheSettings) {
  const int h = OpenPDF(Pdf("letter.pdf", 1).c_str(), 0);  // 612 x 792 points
  const struct {
    int xdpi, ydpi, gray;
  } cases[] = {{72, 72, 0}, {150, 150, 1}, {20, 20, 0}, {100, 50, 0}, {33, 97, 1}};
  for (const auto& c : cases) {
    const fs::path out = OutDir("out-" + std::to_string(c.xdpi) + "-" + std::to_string(c.ydpi));
    ASSERT_EQ(PDF2JPG(h, out.c_str(), "p", c.xdpi, c.ydpi, 1, 1, nullptr, 90, c.gray), 0);
    const JpegImage image = ReadJpeg((out / "p-1.jpg").string());
    ASSERT_TRUE(image.ok);
    EXPECT_NEAR(image.width, 612.0 * c.xdpi / 72, 1) << c.xdpi;
    EXPECT_NEAR(image.height, 792.0 * c.ydpi / 72, 1) << c.ydpi;
    EXPECT_EQ(image.components, c.gray ? 1 : 3);
    EXPECT_EQ(image.densityUnit, 1);
    EXPECT_EQ(image.xDensity, c.xdpi);
    EXPECT_EQ(image.yDensity, c.ydpi);
  }
  // The sample page's background is a pale blue: colour shows in colour output.
  const JpegImage colour = ReadJpeg((dir.Path() / "out-72-72" / "p-1.jpg").string());
  const std::size_t at = (10 * colour.width + 10) * 3;
  EXPECT_GT(colour.pixels[at + 2] - colour.pixels[at], 20);
  ClosePDF(h);
}

TEST_F(Engine, QualityChangesTheFileAndIsClamped) {
  const int h = OpenPDF(Pdf("q.pdf", 1).c_str(), 0);
  std::vector<std::uintmax_t> sizes;
  for (const int quality : {-5, 1, 50, 100, 400}) {
    const fs::path out = OutDir("q" + std::to_string(quality));
    ASSERT_EQ(PDF2JPG(h, out.c_str(), "p", 72, 72, 1, 1, nullptr, quality, 0), 0);
    sizes.push_back(fs::file_size(out / "p-1.jpg"));
  }
  EXPECT_EQ(sizes[0], sizes[1]);
  EXPECT_LT(sizes[1], sizes[2]);
  EXPECT_LT(sizes[2], sizes[3]);
  EXPECT_EQ(sizes[3], sizes[4]);
  ClosePDF(h);
}

std::vector<int> calls;
std::thread::id caller;
bool onCaller = true;
int stopAfter = 0;
int Record(int, int, int page) {
  calls.push_back(page);
  onCaller = onCaller && std::this_thread::get_id() == caller;
  return stopAfter && page >= stopAfter ? 0 : 1;
}

TEST_F(Engine, CallsBackOncePerPageInOrderOnTheCallingThread) {
  const int h = OpenPDF(Pdf("eight.pdf", 8).c_str(), 0);
  for (const int threads : {1, 2, 4}) {
    rastmond::SetRenderThreads(threads);
    calls.clear();
    caller = std::this_thread::get_id();
    stopAfter = 0;
    EXPECT_EQ(PDF2JPG(h, OutDir("cb").c_str(), "p", 40, 40, 2, 7, Record, 75, 0), 0);
    EXPECT_EQ(calls, (std::vector<int>{2, 3, 4, 5, 6, 7})) << threads;
    EXPECT_TRUE(onCaller);
  }
  ClosePDF(h);
}

TEST_F(Engine, StoppingLeavesOnlyCompletePages) {
  const int h = OpenPDF(Pdf("ten.pdf", 10).c_str(), 0);
  for (const int threads : {1, 2, 4}) {
    rastmond::SetRenderThreads(threads);
    const fs::path out = OutDir("stop" + std::to_string(threads));
    calls.clear();
    stopAfter = 2;
    EXPECT_EQ(PDF2JPG(h, out.c_str(), "p", 150, 150, 1, 10, Record, 75, 0), -4);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"p-01.jpg", "p-02.jpg"})) << threads;
    EXPECT_TRUE(ReadJpeg((out / "p-02.jpg").string()).ok);
  }
  stopAfter = 0;
  ClosePDF(h);
}

TEST_F(Engine, AFolderThatCannotBeWrittenFails) {
  const int h = OpenPDF(Pdf("one.pdf", 1).c_str(), 0);
  std::ofstream(dir.Path() / "file") << "x";
  for (const fs::path& folder : {dir.Path() / "missing", dir.Path() / "file"})
    EXPECT_EQ(PDF2JPG(h, folder.c_str(), "p", 72, 72, 1, 1, nullptr, 75, 0), -1) << folder;
  EXPECT_EQ(PDF2JPG(h, "", "p", 72, 72, 1, 1, nullptr, 75, 0), -1);
  EXPECT_EQ(PDF2JPG(h, OutDir("ok").c_str(), "p", 0, 72, 1, 1, nullptr, 75, 0), -1);
  ClosePDF(h);
}

// Page images and text files get 0666 less the umask in force when they are written.
TEST_F(Engine, NewFilesTakeTheUmaskOfTheMoment) {
  const int h = OpenPDF(Pdf("one.pdf", 1).c_str(), 0);
  const mode_t saved = umask(027);
  for (const mode_t mask : {mode_t{027}, mode_t{077}, mode_t{002}}) {
    umask(mask);
    const fs::path out = OutDir("mask" + std::to_string(mask));
    EXPECT_EQ(PDF2JPG(h, out.c_str(), "p", 30, 30, 1, 1, nullptr, 75, 0), 0);
    EXPECT_EQ(PDF2TXT(h, "1", (out / "p.txt").c_str(), 0, nullptr), 0);
    EXPECT_EQ(PDF2TIF(h, out.c_str(), "m", 30, 30, 1, 1, nullptr, 5, 24, 1), 0);
    for (const char* name : {"p-1.jpg", "p.txt", "m.tif"}) {
      struct stat st {};
      ASSERT_EQ(stat((out / name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name << " umask " << std::oct << mask;
    }
    EXPECT_EQ(umask(mask), mask);  // and the engine left it as it was
  }
  umask(saved);
  ClosePDF(h);
}

// A hidden file of this engine that no one holds locked has lost its writer, whatever process
// id its name holds (this one's included): the next call into the folder removes it. One held
// locked, and other names, stay. A page whose file exists is replaced in one step.
TEST_F(Engine, AbandonedHiddenFilesGoAndExistingPagesAreReplaced) {
  const int h = OpenPDF(Pdf("one.pdf", 1).c_str(), 0);
  const fs::path out = OutDir("out");
  const std::string mine = ".rastmond-" + std::to_string(getpid()) + "-left";
  for (const std::string& name : {mine, std::string(".rastmond-1-held"),
                                  std::string(".rastmond-old"), std::string("p-1.jpg")})
    std::ofstream(out / name) << "x";
  const int held = open((out / ".rastmond-1-held").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(PDF2JPG(h, out.c_str(), "p", 30, 30, 1, 1, nullptr, 75, 0), 0);
  EXPECT_EQ(Listing(out),
            (std::vector<std::string>{".rastmond-1-held", ".rastmond-old", "p-1.jpg"}));
  EXPECT_TRUE(ReadJpeg((out / "p-1.jpg").string()).ok);
  close(held);
  ClosePDF(h);
}

// A page that runs past its time limit costs its worker and its page; a new worker renders
// the rest, and the call reports the loss.
TEST_F(Engine, APageOverItsTimeLimitIsLostAndTheRestConverts) {
  const std::string path = (dir.Path() / "endless.pdf").string();
  ASSERT_TRUE(MakeHostilePdf(path, Hostile::Fanout));
  const int h = OpenPDF(path.c_str(), 0);
  rastmond::SetPageTimeLimit(1);
  for (const int workers : {1, 2}) {
    rastmond::SetRenderThreads(workers);
    const fs::path out = OutDir("w" + std::to_string(workers));
    calls.clear();
    EXPECT_EQ(PDF2JPG(h, out.c_str(), "p", 30, 30, 1, 3, Record, 75, 0), -1);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"p-1.jpg", "p-3.jpg"})) << workers;
  }
  rastmond::SetPageTimeLimit(0);
  ClosePDF(h);
}

// Closing the document from another thread ends a call stuck on a page that never finishes,
// at once: only complete pages stay.
TEST_F(Engine, ClosingTheDocumentEndsACallOnAnEndlessPage) {
  const std::string path = (dir.Path() / "endless.pdf").string();
  ASSERT_TRUE(MakeHostilePdf(path, Hostile::Tiling));
  const int h = OpenPDF(path.c_str(), 0);
  const fs::path out = OutDir("out");
  std::chrono::steady_clock::time_point closedAt;
  std::thread closer([&] {
    while (!fs::exists(out / "p-1.jpg")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // page 2 is under way
    closedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(ClosePDF(h), 0);
  });
  EXPECT_EQ(PDF2JPG(h, out.c_str(), "p", 30, 30, 1, 3, nullptr, 75, 0), -4);
  const auto took = std::chrono::steady_clock::now() - closedAt;
  closer.join();
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_EQ(Listing(out), std::vector<std::string>{"p-1.jpg"});
  EXPECT_EQ(ClosePDF(h), -1);  // closed once
}

TEST_F(Engine, APageTooLargeForJpegIsSkippedAndTheRestConverts) {
  // 14400 points at 600 dpi is 120000 pixels, beyond JPEG's 65500.
  const std::string path = (dir.Path() / "huge.pdf").string();
  ASSERT_TRUE(MakePdf(path, {TestPage{14400, 200, ""}, TestPage{}}));
  const int h = OpenPDF(path.c_str(), 0);
  const fs::path out = OutDir("out");
  calls.clear();
  EXPECT_EQ(PDF2JPG(h, out.c_str(), "p", 600, 72, 1, 2, Record, 75, 0), -1);
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  EXPECT_EQ(Listing(out), std::vector<std::string>{"p-2.jpg"});
  ClosePDF(h);
}

// The decoded pixels of pages 1..3 rendered with these settings.
std::vector<unsigned char> Render(int handle, const fs::path& out, int threads, std::size_t band) {
  rastmond::SetRenderThreads(threads);
  rastmond::SetBandBytes(band);
  fs::create_directories(out);
  EXPECT_EQ(PDF2JPG(handle, out.c_str(), "p", 50, 50, 1, 3, nullptr, 100, 0), 0);
  std::vector<unsigned char> all;
  for (int page = 1; page <= 3; ++page) {
    const JpegImage image = ReadJpeg((out / ("p-" + std::to_string(page) + ".jpg")).string());
    EXPECT_TRUE(image.ok);
    all.insert(all.end(), image.pixels.begin(), image.pixels.end());
  }
  return all;
}

TEST_F(Engine, WorkersDoNotChangeThePixels) {
  const int h = OpenPDF(Pdf("threads.pdf", 3).c_str(), 0);
  // Pages rendered whole, and pages shared out among the workers in band ranges.
  for (const std::size_t whole : {std::size_t{0}, std::size_t{1}}) {
    rastmond::SetWholePageBytes(whole);
    const std::string tag = std::to_string(whole) + "-";
    const std::vector<unsigned char> alone = Render(h, dir.Path() / (tag + "1"), 1, 0);
    for (const int threads : {2, 3, 8})
      EXPECT_TRUE(Render(h, dir.Path() / (tag + std::to_string(threads)), threads, 0) == alone)
          << threads << " workers, whole-page budget " << whole;
  }
  ClosePDF(h);
}

// A page within a worker's budget is drawn in one piece: its pixels are exactly MuPDF's own
// drawing of the page, whatever the number of workers.
TEST_F(Engine, APageWithinTheBudgetIsMuPdfsOwnDrawing) {
  const std::string pdf = Pdf("whole.pdf", 3);
  const int h = OpenPDF(pdf.c_str(), 0);
  for (const int workers : {1, 2, 8}) {
    rastmond::SetRenderThreads(workers);
    const fs::path out = OutDir("w" + std::to_string(workers));
    ASSERT_EQ(PDF2PNG(h, out.c_str(), "p", 60, 60, 1, 3, nullptr), 0);
    for (int page = 1; page <= 3; ++page) {
      const RgbImage whole = RenderPageWhole(pdf, page, 60);
      const RgbImage ours = ReadImageFile((out / ("p-" + std::to_string(page) + ".png")).string());
      ASSERT_GT(whole.width, 0);
      EXPECT_EQ(ours.width, whole.width);
      EXPECT_EQ(ours.height, whole.height);
      EXPECT_TRUE(ours.samples == whole.samples) << workers << " workers, page " << page;
    }
  }
  ClosePDF(h);
}

// The page workers this process started that still run (zombies have ended).
std::vector<pid_t> RunningWorkers() {
  std::vector<pid_t> workers;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (stat.substr(open + 1, close - open - 1) == "rastmond-worker" && state != 'Z' &&
        ppid == getpid())
      workers.push_back(static_cast<pid_t>(std::stol(name)));
  }
  std::sort(workers.begin(), workers.end());
  return workers;
}

int StopAtOnce(int, int, int) {
  return 0;
}

// A thread's calls share its workers: the next document, in another format, is drawn by the
// same processes, and with its own pages. A stopped call ends them, and so does the thread.
TEST_F(Engine, AThreadsCallsKeepTheirWorkersUntilAStopOrTheThreadsEnd) {
  const std::string first = Pdf("first.pdf", 3), second = (dir.Path() / "second.pdf").string();
  ASSERT_TRUE(MakePdf(second, {TestPage{300, 200}, TestPage{200, 300}}));
  std::thread([&] {
    rastmond::SetRenderThreads(2);
    const int a = OpenPDF(first.c_str(), 0), b = OpenPDF(second.c_str(), 0);
    EXPECT_EQ(PDF2JPG(a, OutDir("a").c_str(), "p", 40, 40, 1, 3, nullptr, 75, 0), 0);
    const std::vector<pid_t> kept = RunningWorkers();
    EXPECT_EQ(kept.size(), 2u);
    const fs::path out = OutDir("b");
    EXPECT_EQ(PDF2PNG(b, out.c_str(), "p", 60, 60, 1, 2, nullptr), 0);
    EXPECT_EQ(RunningWorkers(), kept);
    for (int page = 1; page <= 2; ++page) {
      const RgbImage whole = RenderPageWhole(second, page, 60);
      const RgbImage ours = ReadImageFile((out / ("p-" + std::to_string(page) + ".png")).string());
      EXPECT_TRUE(whole.width > 0 && ours.width == whole.width && ours.samples == whole.samples)
          << "page " << page;
    }
    EXPECT_EQ(PDF2JPG(a, OutDir("c").c_str(), "p", 40, 40, 1, 3, StopAtOnce, 75, 0), -4);
    EXPECT_TRUE(RunningWorkers().empty());
    EXPECT_EQ(PDF2JPG(b, OutDir("d").c_str(), "p", 40, 40, 1, 2, nullptr, 75, 1), 0);
    EXPECT_EQ(RunningWorkers().size(), 2u);
    ClosePDF(a);
    ClosePDF(b);
  }).join();
  EXPECT_TRUE(RunningWorkers().empty());
}

// The workers decode JPEG pictures themselves where MuPDF would decode them whole, and leave
// the rest to MuPDF (a picture cut by the page's edge, one drawn at a quarter of its size);
// either way the pixels are MuPDF's own.
TEST_F(Engine, JpegPicturesAreDrawnAsMuPdfDrawsThem) {
  const std::string rgb = PhotoJpeg(240, 180, 3), gray = PhotoJpeg(200, 150, 1);
  const std::string pdf = (dir.Path() / "pictures.pdf").string();
  ASSERT_TRUE(MakePdf(pdf, {
                               TestPage{300, 300, "q 200 0 0 150 20 20 cm /Im1 Do Q", rgb},
                               TestPage{300, 300, "q 200 0 0 150 200 200 cm /Im1 Do Q", rgb},
                               TestPage{300, 300, "q 60 0 0 45 20 20 cm /Im1 Do Q", rgb},
                               TestPage{300, 300, "q 0 150 -200 0 250 20 cm /Im1 Do Q", gray},
                           }));
  const int h = OpenPDF(pdf.c_str(), 0);
  const fs::path out = OutDir("pictures");
  ASSERT_EQ(PDF2PNG(h, out.c_str(), "p", 60, 60, 1, 4, nullptr), 0);
  for (int page = 1; page <= 4; ++page) {
    const RgbImage whole = RenderPageWhole(pdf, page, 60);
    const RgbImage ours = ReadImageFile((out / ("p-" + std::to_string(page) + ".png")).string());
    ASSERT_GT(whole.width, 0);
    EXPECT_TRUE(ours.width == whole.width && ours.samples == whole.samples) << "page " << page;
  }
  ClosePDF(h);
}

// Text in fonts the document does not embed is drawn with MuPDF's built-in fonts: the
// standard 14, and for Japanese and Chinese its CJK fallback. A line drawn without its font
// would leave its band of the page white.
TEST_F(Engine, TextWithoutEmbeddedFontsIsDrawn) {
  const auto cid = [](const char* name, const char* ordering, const char* encoding) {
    return std::string("<</Type/Font/Subtype/Type0/BaseFont/") + name + "/Encoding/" + encoding +
           "/DescendantFonts[<</Type/Font/Subtype/CIDFontType0/BaseFont/" + name +
           "/CIDSystemInfo<</Registry(Adobe)/Ordering(" + ordering +
           ")/Supplement 2>>/FontDescriptor<</Type/FontDescriptor/FontName/" + name +
           "/Flags 6/FontBBox[0 -141 1000 859]/ItalicAngle 0/Ascent 859/Descent -141"
           "/CapHeight 700/StemV 80>>>>]>>";
  };
  struct Line {
    const char* name;
    std::string font, text;
  };
  const Line lines[] = {
      {"Helvetica", "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", "(Standard Helvetica)"},
      {"Times", "<</Type/Font/Subtype/Type1/BaseFont/Times-Roman>>", "(Times Roman)"},
      {"Courier", "<</Type/Font/Subtype/TrueType/BaseFont/CourierNew>>", "(Courier New)"},
      {"Japanese", cid("MS-Mincho", "Japan1", "UniJIS-UCS2-H"), "<65e5672c8a9e30c630ad30b930c8>"},
      {"Chinese", cid("STSong-Light", "GB1", "UniGB-UCS2-H"), "<4e2d658766f8>"},
  };
  RawPdf raw;
  std::string fonts, content;
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    fonts += "/F" + std::to_string(i) + " " + Ref(raw.Add(lines[i].font));
    content += "BT /F" + std::to_string(i) + " 24 Tf 10 " + std::to_string(10 + 40 * i) + " Td " +
               lines[i].text + " Tj ET\n";
  }
  const int stream = raw.AddStream("", content);
  const int pages = raw.Reserve();
  const int page =
      raw.Add("<</Type/Page/Parent " + Ref(pages) + "/MediaBox[0 0 300 200]/Resources<</Font<<" +
              fonts + ">>>>/Contents " + Ref(stream) + ">>");
  raw.Set(pages, "<</Type/Pages/Kids[" + Ref(page) + "]/Count 1>>");
  const std::string pdf = (dir.Path() / "fonts.pdf").string();
  ASSERT_TRUE(raw.Write(pdf, raw.Add("<</Type/Catalog/Pages " + Ref(pages) + ">>")));

  const int h = OpenPDF(pdf.c_str(), 0);
  const fs::path out = OutDir("fonts");
  ASSERT_EQ(PDF2PNG(h, out.c_str(), "f", 72, 72, 1, 1, nullptr), 0);
  ClosePDF(h);
  const RgbImage image = ReadImageFile((out / "f-1.png").string());
  ASSERT_EQ(image.height, 200);
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    // The line's band: from its baseline up to its caps, in rows from the top.
    const int bottom = 200 - 10 - 40 * static_cast<int>(i), top = bottom - 18;
    int ink = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < image.width; ++x) ink += image.samples[(y * image.width + x) * 3] < 128;
    EXPECT_GT(ink, 100) << lines[i].name;
  }
}

// The reference is MuPDF's own drawing of each page into one pixmap; the engine writes PNG,
// which is lossless, so any difference comes from the bands.
TEST_F(Engine, ABandedPageMatchesThePageRenderedWhole) {
  const std::string pdf = Pdf("bands.pdf", 3);
  const int h = OpenPDF(pdf.c_str(), 0);
  rastmond::SetRenderThreads(2);
  rastmond::SetWholePageBytes(1);  // every page is shared out in band ranges
  // The usual bands (256 rows), seven rows per band, and one: the page is cut at a few and at
  // hundreds of places.
  for (const std::size_t band : {std::size_t{0}, std::size_t{3 * 425 * 7}, std::size_t{1}}) {
    rastmond::SetBandBytes(band);
    const fs::path out = OutDir("b" + std::to_string(band));
    ASSERT_EQ(PDF2PNG(h, out.c_str(), "p", 50, 50, 1, 3, nullptr), 0);
    for (int page = 1; page <= 3; ++page) {
      const RgbImage whole = RenderPageWhole(pdf, page, 50);
      const RgbImage banded =
          ReadImageFile((out / ("p-" + std::to_string(page) + ".png")).string());
      ASSERT_GT(whole.width, 0);
      ASSERT_EQ(banded.width, whole.width) << band;
      ASSERT_EQ(banded.height, whole.height) << band;
      // MuPDF clips each edge to the band it draws into, which moves the anti-aliasing of
      // sloped edges by a few levels; nothing else may differ.
      long total = 0;
      int worst = 0;
      for (std::size_t i = 0; i < whole.samples.size(); ++i) {
        const int d = std::abs(int{whole.samples[i]} - int{banded.samples[i]});
        total += d;
        worst = std::max(worst, d);
      }
      EXPECT_LE(worst, 32) << band << " page " << page;
      EXPECT_LT(static_cast<double>(total) / whole.samples.size(), 0.1) << band << " page " << page;
    }
  }
  ClosePDF(h);
}

TEST_F(Engine, SaysNothingOnStandardOutputOrError) {
  const std::string capture = (dir.Path() / "capture").string();
  std::fflush(stdout);
  std::fflush(stderr);
  const int out = dup(1), err = dup(2);
  const int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  dup2(fd, 2);
  // A damaged document makes MuPDF complain, a text file makes it give up.
  std::ofstream(dir.Path() / "text.pdf") << "%PDF-1.4\ngarbage\n";
  OpenPDF((dir.Path() / "text.pdf").c_str(), 0);
  const std::string path = Pdf("damaged.pdf", 2);
  std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).seekp(60) << "~~~~~~~~";
  const int h = OpenPDF(path.c_str(), 0);
  PDF2JPG(h, OutDir("o").c_str(), "p", 30, 30, 1, 2, nullptr, 75, 0);
  ClosePDF(h);
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(out, 1);
  dup2(err, 2);
  close(fd);
  EXPECT_EQ(fs::file_size(capture), 0u);
}

}  // namespace
