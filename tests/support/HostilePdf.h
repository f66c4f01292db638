// Writes PDF files that attack a renderer: pages that crash MuPDF, pages that never finish,
// damaged images, absurd page sizes and a page tree that lies about its page count. Each
// file is written as PDF text with an exact cross-reference table, so that nothing in it is
// checked or repaired on the way out.
#pragma once

#include <iosfwd>
#include <string>

enum class Hostile {
  // Page 2 paints a function-based shading whose sampled function declares 65536 x 65536
  // samples in a stream of a few bytes; MuPDF 1.21 crashes (SIGSEGV) while it loads it.
  Shading,
  // Page 2 is filled with a tiling pattern whose cell is 0.001 points wide: billions of
  // cells, a page that does not finish in any reasonable time.
  Tiling,
  // Page 2 draws a form that draws the next one ten times, twelve levels deep: 10^12 leaf
  // drawings, a page that never finishes.
  Fanout,
  // Page 2 shows a DCT (JPEG) image whose data is a valid JPEG header followed by garbage.
  CorruptDct,
  // Page 2 has /UserUnit 1000000: millions of pixels a side at any resolution.
  UserUnit,
  // Page 2's MediaBox is [0 0 2147483600 600]: as wide as the int range.
  HugeBox,
  // Page 2's MediaBox is [2147483000 0 2147483600 600]: an ordinary size (600 points, 640
  // once MuPDF has read the corners as floats) with coordinates near the end of the int range.
  FarBox,
  // One sample page under a page tree root that says /Count 2147483647.
  HugeCount,
};

// The fixture's name, for test names and messages.
const char* HostileName(Hostile kind);
// Prints the name in test messages (GoogleTest finds it beside the type).
void PrintTo(Hostile kind, std::ostream* out);

// Writes the fixture to `path`: page 1 and page 3 are sample pages (SampleContent), page 2
// the hostile one (HugeCount: one sample page). False when the file cannot be written.
bool MakeHostilePdf(const std::string& path, Hostile kind);
