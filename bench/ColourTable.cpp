// engine_bench --colour: the colour patches drawn at 72 dpi by the engine, Ghostscript and
// pdftoppm, side by side (the RGB of each patch's centre, and its gray with the engine's and
// Ghostscript's gray output).
#include "ColourTable.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "ColourPdf.h"
#include "Exec.h"
#include "Rastmond.h"
#include "RenderWhole.h"

namespace {

namespace fs = std::filesystem;

// Runs `args` with its output thrown away; whether it exited with status 0.
bool Run(std::vector<std::string> args) {
  std::fflush(nullptr);  // nothing printed is printed again by the child
  const pid_t pid = fork();
  if (pid == 0) _exit(Exec(std::move(args)));
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The centre of `patch` in an image file ("-" when it cannot be read).
std::string Centre(const fs::path& file, const ColourPatch& patch, bool gray) {
  const RgbImage image = ReadImageFile(file.string());
  const int x = PatchX(patch, 72), y = PatchY(72);
  if (x >= image.width || y >= image.height) return "-";
  const unsigned char* p = &image.samples[(static_cast<std::size_t>(y) * image.width + x) * 3];
  char text[32];
  if (gray)
    std::snprintf(text, sizeof text, "%d", p[0]);
  else
    std::snprintf(text, sizeof text, "%d,%d,%d", p[0], p[1], p[2]);
  return text;
}

// The pages of `pdf` drawn by each program into `folder`; false when one of them fails.
bool Draw(const fs::path& pdf, const fs::path& folder, int pages) {
  const std::string out = folder.string();
  const int handle = OpenPDF(pdf.c_str(), 0);
  if (handle <= 0) return false;
  const bool engine =
      PDF2PNG(handle, (out + "/").c_str(), "engine", 72, 72, 1, pages, nullptr) == 0 &&
      PDF2JPG(handle, (out + "/").c_str(), "gray", 72, 72, 1, pages, nullptr, 100, 1) == 0;
  ClosePDF(handle);
  return engine &&
         Run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72",
              "-sOutputFile=" + out + "/gs-%d.ppm", pdf.string()}) &&
         Run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r72",
              "-sOutputFile=" + out + "/gsgray-%d.pgm", pdf.string()}) &&
         Run({"pdftoppm", "-r", "72", pdf.string(), out + "/pdftoppm"});
}

}  // namespace

int ColourTable(const fs::path& dir) {
  struct Set {
    const char* name;
    std::string pdf;
    const std::vector<ColourPatch>& patches;
    int pages;
    const char* note;
  };
  const Set sets[] = {{"colour", ColourPdf(), ColourPatches(), 3, ""},
                      {"intent", IntentPdf(), IntentPatches(), 1, " (linear RGB output intent)"}};
  std::printf(
      "| patch | engine | Ghostscript | pdftoppm | engine, gray | Ghostscript, gray |\n"
      "|---|---|---|---|---|---|\n");
  for (const Set& set : sets) {
    const fs::path folder = dir / set.name;
    fs::create_directories(folder);
    const fs::path pdf = folder / (std::string(set.name) + ".pdf");
    std::ofstream(pdf, std::ios::binary) << set.pdf;
    if (!Draw(pdf, folder, set.pages)) {
      std::fprintf(stderr, "engine_bench: %s could not be drawn by every program\n", set.name);
      return 1;
    }
    for (const ColourPatch& patch : set.patches) {
      const std::string n = std::to_string(patch.page);
      std::printf("| %s%s | %s | %s | %s | %s | %s |\n", patch.name, set.note,
                  Centre(folder / ("engine-" + n + ".png"), patch, false).c_str(),
                  Centre(folder / ("gs-" + n + ".ppm"), patch, false).c_str(),
                  Centre(folder / ("pdftoppm-" + n + ".ppm"), patch, false).c_str(),
                  Centre(folder / ("gray-" + n + ".jpg"), patch, true).c_str(),
                  Centre(folder / ("gsgray-" + n + ".pgm"), patch, true).c_str());
    }
  }
  return 0;
}
