// MuPDF's own rendering of a whole page in one piece, and MuPDF's image decoders: references
// for the engine's banded output.
#pragma once

#include <string>
#include <vector>

struct RgbImage {
  int width = 0, height = 0;
  std::vector<unsigned char> samples;  // RGB (or gray), rows top to bottom, no padding
};

// Page `page` (from 1) of the PDF at `dpi`, on white, drawn into a single RGB pixmap, or a
// gray one.
RgbImage RenderPageWhole(const std::string& pdf, int page, int dpi, bool gray = false);

// An image file (PNG, JPEG, ...) decoded by MuPDF into RGB; empty when it cannot be read.
RgbImage ReadImageFile(const std::string& path);
