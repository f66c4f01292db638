// PDFs of colour patches, for the colour tests and the benchmark's side-by-side table: CMYK
// inks, ICC-based pictures, a transparency group over CMYK and a document with an output
// intent. Every page is a row of 40-point square slots; a patch fills one or more of them.
#pragma once

#include <string>
#include <vector>

constexpr float kSlotPoints = 40;
constexpr int kSlots = 8;

struct ColourPatch {
  const char* name;
  int page;  // from 1
  int slot;  // from 0, left to right
};

// colour.pdf: page 1 DeviceCMYK inks (and one DeviceRGB colour), page 2 ICC-based pictures,
// page 3 a transparency group blended in CMYK.
const std::vector<ColourPatch>& ColourPatches();
std::string ColourPdf();

// intent.pdf: an output intent whose RGB profile is linear, over DeviceRGB, DeviceGray and
// DeviceCMYK patches.
const std::vector<ColourPatch>& IntentPatches();
std::string IntentPdf();

// The pixel at the centre of a patch in a page drawn at `dpi`.
inline int PatchX(const ColourPatch& p, int dpi) {
  return static_cast<int>((p.slot + 0.5f) * kSlotPoints * dpi / 72);
}
inline int PatchY(int dpi) {
  return static_cast<int>(kSlotPoints / 2 * dpi / 72);
}
