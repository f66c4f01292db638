// Converts PDFs to JPEG (quality 75) at 150 dpi colour, 150 dpi gray and 300 dpi colour with
// the engine on every core and with one worker, with a single-threaded MuPDF whole-page render
// (the yardstick), with Ghostscript and with pdftoppm, and prints a table: a row per document
// and setting and a total row per setting, the best wall-clock seconds of N runs, the
// processor seconds of that run, and how the engine compares.
//
//   engine_bench [--runs N] [--markdown] [--threads N] [--together] file.pdf ...
//   engine_bench --processes [--runs N] [--markdown] [--folder DIR] [--ostrel-convert PATH]
//                [file.pdf ...]
//   engine_bench --memory
//   engine_bench --big-scan [--runs N] [--markdown]
//   engine_bench --colour
//
// --markdown prints the table as Markdown. --threads N times only the engine, with N workers.
// --memory converts an A0 page at 600 dpi in a child process, sampling the resident memory of
// that process and of its own child processes, and does the same with Ghostscript.
// --big-scan converts one A4 page holding a 7016 x 9921 JPEG scan at 1200 dpi (a page the
// engine shares out among its workers in band ranges) with the engine on every core and with
// one worker, with the yardstick and with pdftoppm, and prints each one's times.
// --colour prints the colour patches (CMYK inks, ICC-based pictures, a CMYK transparency group,
// an output intent) as the engine, Ghostscript and pdftoppm draw them.
// --processes times whole programs as a user runs them: ostrel-convert against pdftoppm and
// Ghostscript on each file, and on a folder of short PDFs (DIR, or 200 made here) against
// pdftoppm and Ghostscript run once per file, one after the other and under GNU parallel.
//
// Every conversion runs in a child process of its own, so the engine starts cold like the
// other programs, its processor time is counted with its workers' and the benchmark itself
// never holds the engine's threads or workers.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <jpeglib.h>
#include <mupdf/fitz.h>
}

#include "ColourTable.h"
#include "Engine.h"
#include "Exec.h"
#include "MakePdf.h"

namespace fs = std::filesystem;

namespace {

constexpr int kQuality = 75;

struct Setting {
  const char* name;
  int dpi;
  bool gray;
};
const Setting kSettings[] = {
    {"150 dpi colour", 150, false}, {"150 dpi gray", 150, true}, {"300 dpi colour", 300, false}};

int Cores() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Collects the benchmark's exited children, including workers left behind by a child that
// ended first (they are re-parented here: the benchmark is a child subreaper).
void ReapLeftovers() {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Starts `body` in a child process; its result is the child's exit status.
pid_t StartChild(const std::function<int()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int status = body();
    std::fflush(stdout);
    // exit, not _exit: the engine's own clean-up (its workers) runs as in a real program.
    std::exit(status);
  }
  return pid;
}

struct Timing {
  bool ok = false;
  double wall = 0, cpu = 0;
};

// Runs `body` in a child process and times it: wall-clock seconds, and processor seconds of
// the child and of every process below it that was collected.
Timing Measure(const std::function<int()>& body) {
  ReapLeftovers();
  Timing t;
  const double cpu = ChildrenCpuSeconds();
  const double start = Now();
  const pid_t pid = StartChild(body);
  int status = 0;
  t.ok =
      pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  t.wall = Now() - start;
  ReapLeftovers();
  t.cpu = ChildrenCpuSeconds() - cpu;
  return t;
}

struct Document {
  std::string path, name;
  int pages = 0;
  std::vector<std::string> files;  // a folder's PDFs, in sorted order; empty for a file
};

// The PDF files of `docs`: a file as itself, a folder as its PDFs.
std::vector<std::string> Files(const std::vector<Document>& docs) {
  std::vector<std::string> files;
  for (const Document& doc : docs) {
    if (doc.files.empty())
      files.push_back(doc.path);
    else
      files.insert(files.end(), doc.files.begin(), doc.files.end());
  }
  return files;
}

std::string Prefix(std::size_t i) {
  return std::string("f").append(std::to_string(i));
}

// The conversions of one row: the documents in `docs`, into `out`; 0 when all succeeded.

int Engine(const std::vector<Document>& docs, const fs::path& out, const Setting& s, int workers) {
  rastmond::SetRenderThreads(workers);
  int failed = 0;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const int handle = OpenPDF(docs[i].path.c_str(), 0);
    if (handle <= 0 || PDF2JPG(handle, out.c_str(), Prefix(i).c_str(), s.dpi, s.dpi, 1,
                               docs[i].pages, nullptr, kQuality, s.gray ? 1 : 0) != 0)
      failed = 1;
    ClosePDF(handle);
  }
  return failed;
}

// The plainest whole-page render: MuPDF draws each page into one pixmap on one thread and
// libjpeg-turbo compresses it with its defaults.
bool WriteJpeg(fz_context* ctx, fz_pixmap* pixmap, const std::string& path, int dpi) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = fz_pixmap_width(ctx, pixmap);
  cinfo.image_height = fz_pixmap_height(ctx, pixmap);
  cinfo.input_components = fz_pixmap_components(ctx, pixmap);
  cinfo.in_color_space = cinfo.input_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  cinfo.density_unit = 1;
  cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(dpi);
  jpeg_start_compress(&cinfo, TRUE);
  unsigned char* samples = fz_pixmap_samples(ctx, pixmap);
  const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pixmap);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = samples + cinfo.next_scanline * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

void Quiet(void*, const char*) {}

int Yardstick(const std::vector<Document>& docs, const fs::path& out, const Setting& s) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) return 1;
  fz_set_warning_callback(ctx, Quiet, nullptr);
  fz_set_error_callback(ctx, Quiet, nullptr);
  fz_register_document_handlers(ctx);
  int failed = 0;
  const float scale = s.dpi / 72.0f;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    fz_document* doc = nullptr;
    fz_var(doc);
    fz_var(failed);
    fz_try(ctx) {
      doc = fz_open_document(ctx, docs[i].path.c_str());
      for (int page = 0; page < docs[i].pages; ++page) {
        fz_pixmap* pixmap =
            fz_new_pixmap_from_page_number(ctx, doc, page, fz_scale(scale, scale),
                                           s.gray ? fz_device_gray(ctx) : fz_device_rgb(ctx), 0);
        const std::string path =
            (out / (Prefix(i) + "-" + std::to_string(page + 1) + ".jpg")).string();
        if (!WriteJpeg(ctx, pixmap, path, s.dpi)) failed = 1;
        fz_drop_pixmap(ctx, pixmap);
      }
    }
    fz_always(ctx) {
      fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
      failed = 1;
    }
  }
  fz_drop_context(ctx);
  return failed;
}

std::vector<std::string> GhostscriptArgs(const std::string& pdf, const std::string& outPattern,
                                         int dpi, bool gray) {
  return {"gs",
          "-q",
          "-dNOPAUSE",
          "-dBATCH",
          "-dSAFER",
          gray ? "-sDEVICE=jpeggray" : "-sDEVICE=jpeg",
          "-r" + std::to_string(dpi),
          "-dJPEGQ=" + std::to_string(kQuality),
          "-dNumRenderingThreads=" + std::to_string(Cores()),
          "-sOutputFile=" + outPattern,
          pdf};
}

// Runs one program per PDF file, one after the other, each in a child of this child.
int EachFile(std::size_t count, const std::function<std::vector<std::string>(std::size_t)>& args) {
  for (std::size_t i = 0; i < count; ++i) {
    const pid_t pid = StartChild([&] { return Exec(args(i)); });
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      return 1;
  }
  return 0;
}

int Ghostscript(const std::vector<Document>& docs, const fs::path& out, const Setting& s) {
  const std::vector<std::string> files = Files(docs);
  return EachFile(files.size(), [&](std::size_t i) {
    return GhostscriptArgs(files[i], (out / (Prefix(i) + "-%d.jpg")).string(), s.dpi, s.gray);
  });
}

std::vector<std::string> PdftoppmArgs(const std::string& pdf, const std::string& outPrefix,
                                      const Setting& s) {
  std::vector<std::string> args = {"pdftoppm", "-jpeg",
                                   "-jpegopt", "quality=" + std::to_string(kQuality),
                                   "-r",       std::to_string(s.dpi)};
  if (s.gray) args.push_back("-gray");
  args.push_back(pdf);
  args.push_back(outPrefix);
  return args;
}

int Pdftoppm(const std::vector<Document>& docs, const fs::path& out, const Setting& s) {
  const std::vector<std::string> files = Files(docs);
  return EachFile(files.size(), [&](std::size_t i) {
    return PdftoppmArgs(files[i], (out / Prefix(i)).string(), s);
  });
}

// ---- whole programs ----

#ifndef OSTREL_CONVERT
#define OSTREL_CONVERT "ostrel-convert"
#endif
std::string convertProgram = OSTREL_CONVERT;

// ostrel-convert in one process for every document or folder, on every core (its default).
int OstrelConvert(const std::vector<Document>& docs, const fs::path& out, const Setting& s) {
  std::vector<std::string> args = {convertProgram, "--progress", "none", "-o", out.string()};
  args.insert(args.end(), {"-r", std::to_string(s.dpi), "-q", std::to_string(kQuality)});
  if (s.gray) args.push_back("-g");
  for (const Document& doc : docs) args.push_back(doc.path);
  return Exec(args);
}

// `command` run once per PDF file under GNU parallel, a job per core. The files reach parallel
// in a list separated by NUL characters (any name, any count); -q passes the command's words
// to each job as they are, {} is the file and {#} the job's number, which names its output.
int Parallel(const std::vector<Document>& docs, const fs::path& out,
             std::vector<std::string> command) {
  const fs::path list = out.parent_path() / "parallel-inputs";
  {
    std::ofstream file(list, std::ios::binary | std::ios::trunc);
    for (const std::string& pdf : Files(docs)) file << pdf << '\0';
    if (!file) return 1;
  }
  std::vector<std::string> args = {
      "parallel", "--will-cite", "-0", "-a", list.string(), "-j" + std::to_string(Cores()), "-q"};
  args.insert(args.end(), command.begin(), command.end());
  return Exec(args);
}

int ParallelPdftoppm(const std::vector<Document>& docs, const fs::path& out, const Setting& s) {
  return Parallel(docs, out, PdftoppmArgs("{}", (out / "f{#}").string(), s));
}

int ParallelGhostscript(const std::vector<Document>& docs, const fs::path& out, const Setting& s) {
  return Parallel(docs, out, GhostscriptArgs("{}", (out / "f{#}-%d.jpg").string(), s.dpi, s.gray));
}

// ---- a folder of short PDFs ----

// A letter page of running text: a heading and 50 lines of words in 10-point Helvetica.
std::string TextContent(unsigned seed) {
  static const char* const kWords[] = {"the",     "invoice", "delivery", "account", "page",
                                       "total",   "of",      "and",      "order",   "report",
                                       "number",  "date",    "customer", "service", "to",
                                       "payment", "in",      "a",        "terms",   "summary"};
  std::string content = "BT /F1 18 Tf 0 g 72 730 Td (Summary report " + std::to_string(seed) +
                        ") Tj ET\nBT /F1 10 Tf 0 g 72 700 Td 12.5 TL\n";
  for (int line = 0; line < 50; ++line) {
    std::string text;
    while (text.size() < 88) {
      seed = seed * 1103515245u + 12345u;
      text += kWords[(seed >> 16) % std::size(kWords)];
      text += ' ';
    }
    content += "(" + text + ") Tj T*\n";
  }
  return content + "ET\n";
}

// `count` short PDFs of 1-4 letter pages in `folder`: mostly running text, some drawings and
// text (SampleContent) and some whole-page photographs at 150 dpi, as scans are.
bool MakeFolder(const fs::path& folder, int count) {
  fs::create_directories(folder);
  const std::string photo = PhotoJpeg(1275, 1650, 3);
  const std::string picture = "q 612 0 0 792 0 0 cm /Im1 Do Q";
  for (int i = 0; i < count; ++i) {
    std::vector<TestPage> pages;
    for (int p = 0; p < 1 + i % 4; ++p) {
      const int kind = (3 * i + p) % 8;
      if (kind == 0)
        pages.emplace_back(612, 792, picture, photo);
      else if (kind <= 2)
        pages.emplace_back(612, 792, SampleContent(p + 1, 612, 792));
      else
        pages.emplace_back(612, 792, TextContent(static_cast<unsigned>(i * 4 + p)));
    }
    char name[32];
    std::snprintf(name, sizeof name, "short-%03d.pdf", i);
    if (!MakePdf((folder / name).string(), pages)) return false;
  }
  return true;
}

// The document's page count by MuPDF, 0 when it does not open.
int CountPages(const std::string& path) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) return 0;
  fz_set_warning_callback(ctx, Quiet, nullptr);
  fz_set_error_callback(ctx, Quiet, nullptr);
  fz_register_document_handlers(ctx);
  fz_document* doc = nullptr;
  int pages = 0;
  fz_var(doc);
  fz_var(pages);
  fz_try(ctx) {
    doc = fz_open_document(ctx, path.c_str());
    pages = fz_count_pages(ctx, doc);
  }
  fz_always(ctx) {
    fz_drop_document(ctx, doc);
  }
  fz_catch(ctx) {
    pages = 0;
  }
  fz_drop_context(ctx);
  return pages;
}

// The PDF files directly in `folder` (a name ending in .pdf in any letter case, as
// ostrel-convert takes them), sorted, with their pages counted.
Document FolderDocument(const fs::path& folder, const std::string& name) {
  Document doc{folder.string(), name, 0, {}};
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".pdf" && entry.is_regular_file(error)) doc.files.push_back(entry.path());
  }
  std::sort(doc.files.begin(), doc.files.end());
  for (const std::string& file : doc.files) doc.pages += CountPages(file);
  return doc;
}

// Whether the engine converts the document: it opens, has pages and renders its first page
// (a document that needs a password opens but does not render). Tried in a child process, so
// that the benchmark itself never starts the engine's threads or workers. The page count, or
// a negative engine result.
int Probe(const std::string& path, const fs::path& out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t pid = StartChild([&] {
    close(pipeFds[0]);
    int result = OpenPDF(path.c_str(), 0);
    if (result > 0) {
      const int handle = result;
      result = GetPageCount(handle);
      if (result <= 0)
        result = -1;
      else if (const int r = PDF2JPG(handle, out.c_str(), "probe", 9, 9, 1, 1, nullptr, 50, 1))
        result = r < 0 ? r : -1;
      ClosePDF(handle);
    }
    const bool written = write(pipeFds[1], &result, sizeof result) == sizeof result;
    return written ? 0 : 1;
  });
  close(pipeFds[1]);
  int result = -1;
  if (read(pipeFds[0], &result, sizeof result) != sizeof result) result = -1;
  close(pipeFds[0]);
  waitpid(pid, nullptr, 0);
  return result;
}

// ---- the table ----

struct Tool {
  std::string name;
  std::function<int(const std::vector<Document>&, const fs::path&, const Setting&)> run;
  bool batchesOnly = false;  // timed only on rows of several PDFs (a folder, all together)
};

// A column of the table: tool `other`'s time over the first tool's, divided by `divisor`.
struct RatioColumn {
  std::string header;
  std::size_t other;
  double divisor = 1;
};

struct Cell {
  Timing best;
  bool measured = false, failed = false;
};

struct Row {
  // index in the documents, -1 for the total of a setting, -2 for all together, -3 a folder
  int document;
  std::string name;
  const Setting* setting;
  int pages = 0;
  std::vector<Cell> cells;  // one per tool
};

// The files below `dir`.
std::size_t CountFiles(const fs::path& dir) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error))
    if (it->is_regular_file(error)) ++count;
  return count;
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A tool's column: "wall (processor)" seconds.
std::string TimeText(const Cell& cell) {
  if (!cell.measured) return "-";
  if (cell.failed) return "FAILED";
  return Fixed(cell.best.wall, 3) + " (" + Fixed(cell.best.cpu, 3) + ")";
}

// other / engine as a percentage: above 100 % the engine is faster.
std::string Ratio(const Cell& engine, const Cell& other, double divisor = 1) {
  if (!engine.measured || !other.measured || engine.failed || other.failed || engine.best.wall <= 0)
    return "-";
  return Fixed(100.0 * other.best.wall / divisor / engine.best.wall, 0) + " %";
}

void PrintTable(const std::vector<Row>& rows, const std::vector<Tool>& tools,
                const std::vector<RatioColumn>& ratios, bool markdown) {
  std::vector<std::string> header = {"document", "setting", "pages"};
  for (const Tool& tool : tools) header.push_back(tool.name + " s");
  for (const RatioColumn& ratio : ratios) header.push_back(ratio.header);

  std::vector<std::vector<std::string>> lines;
  for (const Row& row : rows) {
    std::vector<std::string> line = {row.document == -1 ? "total" : row.name, row.setting->name,
                                     std::to_string(row.pages)};
    for (const Cell& cell : row.cells) line.push_back(TimeText(cell));
    for (const RatioColumn& ratio : ratios)
      line.push_back(Ratio(row.cells[0], row.cells[ratio.other], ratio.divisor));
    lines.push_back(line);
  }

  if (markdown) {
    auto print = [](const std::vector<std::string>& cells, bool code) {
      std::printf("|");
      for (std::size_t i = 0; i < cells.size(); ++i)
        std::printf(code && i == 0 ? " `%s` |" : " %s |", cells[i].c_str());
      std::printf("\n");
    };
    print(header, false);
    std::printf("|");
    for (std::size_t i = 0; i < header.size(); ++i) std::printf(i < 2 ? "---|" : "---:|");
    std::printf("\n");
    for (std::size_t r = 0; r < lines.size(); ++r) print(lines[r], rows[r].document >= 0);
  } else {
    constexpr std::size_t kNameWidth = 32;
    std::vector<std::size_t> width(header.size());
    for (std::size_t i = 0; i < header.size(); ++i) width[i] = header[i].size();
    for (auto& line : lines) {
      if (line[0].size() > kNameWidth) line[0] = line[0].substr(0, kNameWidth - 3) + "...";
      for (std::size_t i = 0; i < line.size(); ++i) width[i] = std::max(width[i], line[i].size());
    }
    auto print = [&](const std::vector<std::string>& cells) {
      for (std::size_t i = 0; i < cells.size(); ++i)
        std::printf(i < 2 ? "%s%-*s" : "%s%*s", i ? "  " : "", static_cast<int>(width[i]),
                    cells[i].c_str());
      std::printf("\n");
    };
    print(header);
    const Setting* last = nullptr;
    for (std::size_t r = 0; r < lines.size(); ++r) {
      if (rows[r].setting != last && last) std::printf("\n");
      last = rows[r].setting;
      print(lines[r]);
    }
  }
}

// ---- memory ----

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;  // gone, or a zombie
}

// The resident memory of `root` and of every process below it, in kB. A process's parent is
// field 4 of /proc/<pid>/stat, after the command name in parentheses.
long TreeRssKb(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (fields >> state >> parent) children[parent].push_back(std::stoi(name));
  }
  long total = 0;
  std::vector<pid_t> todo = {root};
  std::set<pid_t> seen;
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    if (!seen.insert(pid).second) continue;
    total += RssKb(pid);
    for (const pid_t child : children[pid]) todo.push_back(child);
  }
  return total;
}

struct MemoryRun {
  bool ok = false;
  double wall = 0;
  long peakKb = 0;  // highest sampled sum over the process tree
};

// Runs `body` in a child process and samples its tree's resident memory every 20 ms.
MemoryRun Sampled(const std::function<int()>& body) {
  MemoryRun run;
  const double start = Now();
  const pid_t pid = StartChild(body);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || done < 0) break;
    run.peakKb = std::max(run.peakKb, TreeRssKb(pid));
    usleep(20000);
  }
  run.wall = Now() - start;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ReapLeftovers();
  return run;
}

int Memory(const fs::path& dir) {
  const std::string pdf = (dir / "a0.pdf").string();
  // A0: 2384 x 3370 points, 19867 x 28084 pixels at 600 dpi.
  if (!MakePdf(pdf, {TestPage{2384, 3370, ""}})) {
    std::fprintf(stderr, "engine_bench: cannot write %s\n", pdf.c_str());
    return 1;
  }
  const fs::path engineOut = dir / "engine", gsOut = dir / "gs";
  fs::create_directories(engineOut);
  fs::create_directories(gsOut);
  const MemoryRun engine = Sampled([&] {
    const int handle = OpenPDF(pdf.c_str(), 0);
    return PDF2JPG(handle, engineOut.c_str(), "a0", 600, 600, 1, 1, nullptr, kQuality, 0) == 0 ? 0
                                                                                               : 1;
  });
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);  // before Ghostscript: only the engine's processes
  const long maxrssKb = usage.ru_maxrss;
  const MemoryRun gs = Sampled(
      [&] { return Exec(GhostscriptArgs(pdf, (gsOut / "a0-%d.jpg").string(), 600, false)); });

  std::printf("A0 page at 600 dpi (19867 x 28084), colour, quality %d, %d cores:\n", kQuality,
              Cores());
  std::printf(
      "  engine:      %s, %.2f s, peak resident memory %.1f MB (sum over its processes, "
      "sampled every 20 ms); largest single process %.1f MB\n",
      engine.ok ? "converted" : "FAILED", engine.wall, engine.peakKb / 1024.0, maxrssKb / 1024.0);
  std::printf("  Ghostscript: %s, %.2f s, peak resident memory %.1f MB (sampled the same way)\n",
              gs.ok ? "converted" : "FAILED", gs.wall, gs.peakKb / 1024.0);
  return engine.ok ? 0 : 1;
}

// ---- a large scanned page ----

// A4 in points, and a scan of it at 848 dpi.
constexpr float kA4Width = 595.276f, kA4Height = 841.89f;
constexpr int kScanWidth = 7016, kScanHeight = 9921, kScanDpi = 1200;

// The scan's page drawn whole at `dpi` by MuPDF on one thread (its context's default store),
// compressed by libjpeg-turbo: the yardstick of one page.
int YardstickPage(const std::string& pdf, const fs::path& out, int dpi) {
  return Yardstick({Document{pdf, "", 1, {}}}, out, Setting{"", dpi, false});
}

int BigScan(const fs::path& dir, int runs, bool markdown) {
  const std::string pdf = (dir / "scan.pdf").string();
  std::fprintf(stderr, "making a %d x %d scan\n", kScanWidth, kScanHeight);
  const std::string picture =
      "q " + Fixed(kA4Width, 3) + " 0 0 " + Fixed(kA4Height, 3) + " 0 0 cm /Im1 Do Q";
  if (!MakePdf(pdf,
               {TestPage{kA4Width, kA4Height, picture, PhotoJpeg(kScanWidth, kScanHeight, 3)}})) {
    std::fprintf(stderr, "engine_bench: cannot write %s\n", pdf.c_str());
    return 1;
  }
  const fs::path out = dir / "out";
  const Setting setting{"", kScanDpi, false};
  const std::vector<Document> docs = {Document{pdf, "scan.pdf", 1, {}}};
  const std::vector<Tool> tools = {
      {"engine", [&](auto&, auto& o, auto&) { return Engine(docs, o, setting, 0); }},
      {"engine, 1 worker", [&](auto&, auto& o, auto&) { return Engine(docs, o, setting, 1); }},
      {"yardstick", [&](auto&, auto& o, auto&) { return YardstickPage(pdf, o, kScanDpi); }},
      {"pdftoppm", [&](auto&, auto& o, auto&) { return Pdftoppm(docs, o, setting); }},
  };
  std::vector<Cell> cells(tools.size());
  for (int r = 0; r < runs; ++r) {
    for (std::size_t t = 0; t < tools.size(); ++t) {
      std::fprintf(stderr, "run %d/%d: %s\n", r + 1, runs, tools[t].name.c_str());
      fs::create_directories(out);
      Timing timing = Measure([&] { return tools[t].run(docs, out, setting); });
      if (timing.ok && CountFiles(out) != 1) timing.ok = false;
      fs::remove_all(out);
      Cell& cell = cells[t];
      if (!timing.ok) cell.failed = true;
      if (!cell.measured || timing.wall < cell.best.wall) cell.best = timing;
      cell.measured = true;
    }
  }
  std::printf(
      "A %d x %d JPEG scan on an A4 page at %d dpi (%d x %d), colour, quality %d, %d "
      "cores, best of %d runs\n\n",
      kScanWidth, kScanHeight, kScanDpi, static_cast<int>(kA4Width * kScanDpi / 72 + 0.5f),
      static_cast<int>(kA4Height * kScanDpi / 72 + 0.5f), kQuality, Cores(), runs);
  if (markdown) std::printf("| tool | wall s | processor s |\n|---|---:|---:|\n");
  bool ok = true;
  for (std::size_t t = 0; t < tools.size(); ++t) {
    const Cell& cell = cells[t];
    ok = ok && !cell.failed;
    const std::string wall = cell.failed ? "FAILED" : Fixed(cell.best.wall, 3);
    const std::string cpu = cell.failed ? "-" : Fixed(cell.best.cpu, 3);
    if (markdown)
      std::printf("| %s | %s | %s |\n", tools[t].name.c_str(), wall.c_str(), cpu.c_str());
    else
      std::printf("  %-18s %8s s wall  %8s s processor\n", tools[t].name.c_str(), wall.c_str(),
                  cpu.c_str());
  }
  return ok ? 0 : 1;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: engine_bench [--runs N] [--markdown] [--threads N] [--together] file.pdf ...\n"
      "       engine_bench --processes [--runs N] [--markdown] [--together] [--folder DIR]\n"
      "                    [--ostrel-convert PATH] [file.pdf ...]\n"
      "       engine_bench --memory\n"
      "       engine_bench --big-scan [--runs N] [--markdown]\n"
      "       engine_bench --colour\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool memory = false, markdown = false, together = false, processes = false, bigScan = false,
       colour = false;
  std::string folder;
  int runs = 3, only = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--memory") {
      memory = true;
    } else if (arg == "--big-scan") {
      bigScan = true;
    } else if (arg == "--colour") {
      colour = true;
    } else if (arg == "--processes") {
      processes = true;
    } else if (arg == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (arg == "--ostrel-convert" && i + 1 < argc) {
      convertProgram = argv[++i];
    } else if (arg == "--markdown") {
      markdown = true;
    } else if (arg == "--together") {
      together = true;
    } else if ((arg == "--runs" || arg == "--threads") && i + 1 < argc) {
      const int n = std::atoi(argv[++i]);
      if (n < 1) return Usage();
      (arg == "--runs" ? runs : only) = n;
    } else if (arg.rfind("--", 0) == 0 || arg.empty()) {
      return Usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty() && !memory && !processes && !bigScan && !colour) return Usage();
  if (colour && (memory || processes || bigScan || !files.empty())) return Usage();
  if (bigScan && (memory || processes || together || only != 0 || !files.empty())) return Usage();
  // --threads times the engine alone; --folder and --ostrel-convert belong to --processes.
  if (processes && only != 0) return Usage();
  if (!processes && (!folder.empty() || convertProgram != OSTREL_CONVERT)) return Usage();
  if (!folder.empty() && !fs::is_directory(folder)) {
    std::fprintf(stderr, "engine_bench: %s is not a folder\n", folder.c_str());
    return 2;
  }

  // Workers that outlive the child process which started them come back here to be collected.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const fs::path dir = fs::temp_directory_path() / ("engine-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  int rc = 0;
  if (memory) rc = Memory(dir);
  if (bigScan) rc = BigScan(dir, runs, markdown);
  if (colour) rc = ColourTable(dir);
  if (files.empty() && !processes) {
    fs::remove_all(dir);
    return rc;
  }

  // The documents the engine converts; the others are left out, as no tool's figure would
  // compare with the engine's.
  std::vector<Document> docs;
  for (const std::string& file : files) {
    const int result = Probe(file, dir);
    if (result > 0) {
      docs.push_back({file, fs::path(file).filename().string(), result, {}});
    } else {
      std::printf("skipped: %s (%s)\n", file.c_str(),
                  result == -2 ? "needs a password" : "the engine refuses it");
    }
  }
  if (docs.empty() && !processes) {
    std::fprintf(stderr, "engine_bench: no document that the engine converts\n");
    fs::remove_all(dir);
    return 1;
  }

  // The folder of short PDFs that the whole programs convert: the one given, or 200 made here.
  Document shortPdfs;
  if (processes) {
    if (folder.empty()) {
      constexpr int kShortPdfs = 200;
      std::fprintf(stderr, "making %d short PDFs\n", kShortPdfs);
      if (!MakeFolder(dir / "folder", kShortPdfs)) {
        std::fprintf(stderr, "engine_bench: cannot write the PDFs in %s\n", dir.c_str());
        fs::remove_all(dir);
        return 1;
      }
      shortPdfs = FolderDocument(dir / "folder", "");
      shortPdfs.name = std::to_string(kShortPdfs) + " short PDFs";
    } else {
      shortPdfs = FolderDocument(folder, "");
      shortPdfs.name = "folder " + fs::path(folder).lexically_normal().filename().string() + " (" +
                       std::to_string(shortPdfs.files.size()) + " PDFs)";
    }
    if (shortPdfs.files.empty()) {
      std::fprintf(stderr, "engine_bench: no PDF files in %s\n", shortPdfs.path.c_str());
      fs::remove_all(dir);
      return 1;
    }
  }

  const int cores = Cores();
  std::vector<Tool> tools;
  std::vector<RatioColumn> ratios;
  if (processes) {
    tools = {
        {"ostrel-convert", OstrelConvert},
        {"pdftoppm", Pdftoppm},
        {"gs", Ghostscript},
        {"parallel pdftoppm", ParallelPdftoppm, true},
        {"parallel gs", ParallelGhostscript, true},
    };
    ratios = {{"vs pdftoppm", 1}, {"vs gs", 2}, {"vs parallel pdftoppm", 3}, {"vs parallel gs", 4}};
  } else if (only) {
    tools.push_back({"engine, " + std::to_string(only) + " workers",
                     [only](auto& d, auto& o, auto& s) { return Engine(d, o, s, only); }});
  } else {
    tools = {
        {"engine", [](auto& d, auto& o, auto& s) { return Engine(d, o, s, 0); }},
        {"1 worker", [](auto& d, auto& o, auto& s) { return Engine(d, o, s, 1); }},
        {"yardstick", Yardstick},
        {"gs", Ghostscript},
        {"pdftoppm", Pdftoppm},
    };
    ratios = {{"vs gs", 3},
              {"vs pdftoppm", 4},
              {"vs 1 worker", 1},
              {"of limit", 2, static_cast<double>(cores)}};
  }

  std::vector<Row> rows;
  for (const Setting& setting : kSettings) {
    for (std::size_t d = 0; d < docs.size(); ++d)
      rows.push_back({static_cast<int>(d), docs[d].name, &setting, docs[d].pages,
                      std::vector<Cell>(tools.size())});
    if (!docs.empty()) rows.push_back({-1, "total", &setting, 0, std::vector<Cell>(tools.size())});
    // Every document in one measured run, as the program converts a folder: the engine and the
    // yardstick in one process, one document after the other; Ghostscript and pdftoppm, which
    // take a document each, in a process per document.
    if (together && !docs.empty()) {
      int pages = 0;
      for (const Document& d : docs) pages += d.pages;
      rows.push_back({-2, "together", &setting, pages, std::vector<Cell>(tools.size())});
    }
    if (processes)
      rows.push_back(
          {-3, shortPdfs.name, &setting, shortPdfs.pages, std::vector<Cell>(tools.size())});
  }
  const fs::path out = dir / "out";
  for (int r = 0; r < runs; ++r) {
    for (Row& row : rows) {
      if (row.document == -1) continue;
      std::fprintf(stderr, "run %d/%d: %s, %s\n", r + 1, runs, row.name.c_str(), row.setting->name);
      const std::vector<Document> one = row.document >= 0
                                            ? std::vector<Document>{docs[row.document]}
                                        : row.document == -3 ? std::vector<Document>{shortPdfs}
                                                             : docs;
      for (std::size_t t = 0; t < tools.size(); ++t) {
        if (tools[t].batchesOnly && row.document >= 0) continue;
        fs::create_directories(out);
        Timing timing = Measure([&] { return tools[t].run(one, out, *row.setting); });
        // A run counts when it wrote an image per page, and only those.
        const std::size_t written = CountFiles(out);
        if (timing.ok && written != static_cast<std::size_t>(row.pages)) {
          std::fprintf(stderr, "%s wrote %zu files for %d pages\n", tools[t].name.c_str(), written,
                       row.pages);
          timing.ok = false;
        }
        fs::remove_all(out);
        Cell& cell = row.cells[t];
        if (!timing.ok) cell.failed = true;
        if (!cell.measured || timing.wall < cell.best.wall) cell.best = timing;
        cell.measured = true;
      }
    }
  }
  // The total of a setting: the sums of its rows' best runs.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].document != -1) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (rows[j].setting != rows[i].setting || rows[j].document < 0) continue;
      rows[i].pages += rows[j].pages;
      for (std::size_t t = 0; t < tools.size(); ++t) {
        Cell& total = rows[i].cells[t];
        if (!rows[j].cells[t].measured) continue;
        total.measured = true;
        total.failed = total.failed || rows[j].cells[t].failed;
        total.best.wall += rows[j].cells[t].best.wall;
        total.best.cpu += rows[j].cells[t].best.cpu;
      }
    }
  }

  if (processes)
    std::printf(
        "%zu documents and a folder of %zu PDFs, JPEG quality %d, %d cores, best of %d runs\n\n",
        docs.size(), shortPdfs.files.size(), kQuality, cores, runs);
  else
    std::printf("%zu documents, JPEG quality %d, %d cores, best of %d runs\n\n", docs.size(),
                kQuality, cores, runs);
  PrintTable(rows, tools, ratios, markdown);
  if (processes)
    std::printf(
        "\nSeconds: best wall-clock time of the runs (processor time of that run), each a new "
        "process\ntree. ostrel-convert: one process for a document or the whole folder; "
        "pdftoppm, gs: a process\nper PDF, one after the other; parallel: GNU parallel -j%d "
        "running them. vs X: X's time /\nostrel-convert's time (above 100 %% ostrel-convert is "
        "faster).\n",
        cores);
  else
    std::printf(
        "\nSeconds: best wall-clock time of the runs (processor time of that run). "
        "vs X: X's time / the engine's\ntime (above 100 %% the engine is faster); "
        "of limit: the yardstick's time / %d cores / the engine's time.\n",
        cores);
  fs::remove_all(dir);
  return rc;
}
