/*
 * Writes three-page PDFs whose second page carries one chosen stress case, with ordinary sample
 * pages around it. MakeHostilePage adds the stress case's objects to the shared RawPdf and returns
 * the content, resources, page entries and MediaBox that MakeHostilePdf splices into page 2. Huge
 * declared sizes, deep form fan-out, tiny tiling cells, broken JPEG data and extreme page geometry
 * are all built by hand. HugeCount instead writes one page under a page tree that claims far more.
 * HostileName and PrintTo give each case a short label for parameterised tests.
 */
#include "HostilePdf.h"

#include <cstdio>
#include <fstream>
#include <ostream>
#include <vector>

#include "MakePdf.h"
#include "RawPdf.h"

namespace {

// What page 2 brings: its content, extra resource entries and extra page entries.
struct HostilePage {
  std::string content;
  std::string resources;
  std::string pageEntries;
  std::string mediaBox = "[0 0 612 792]";
};

// A 16 x 16 gray JPEG, cut right after its scan header: tables, frame and scan headers that
// any decoder accepts.
std::string JpegHeaders() {
  const std::string jpeg = PhotoJpeg(16, 16, 1);
  // The scan header: FF DA, its length, then the entropy-coded data starts.
  const std::size_t sos = jpeg.find("\xFF\xDA");
  // If no scan header is found, or it is too short to hold its length field, the whole valid JPEG
  // is returned.
  if (sos == std::string::npos || sos + 4 > jpeg.size()) return jpeg;
  const std::size_t length =
      (static_cast<unsigned char>(jpeg[sos + 2]) << 8) | static_cast<unsigned char>(jpeg[sos + 3]);
  // The length counts its own two bytes but not the marker. For a one-component scan the length is
  // 8, so the cut falls 10 bytes past the FF DA.
  return jpeg.substr(0, sos + 2 + length);
}

// Bytes that are no valid entropy-coded data: noise, stray restart markers and a marker
// that does not belong in a scan, then the end of the file far too early for the image.
std::string Garbage() {
  std::string garbage;
  // A fixed seed makes the noise the same on every run.
  unsigned state = 12345;
  for (int i = 0; i < 600; ++i) {
    state = state * 1103515245 + 12345;
    garbage += static_cast<char>((state >> 16) & 0xFF);
    // This fires at i = 50, 147, 244, 341, 438 and 535: six stray markers in all.
    if (i % 97 == 50) garbage += std::string("\xFF\xD5", 2);          // restart marker out of order
    if (i == 300) garbage += std::string("\xFF\xC4\x00\x03\x00", 5);  // a table in the scan
  }
  return garbage + std::string("\xFF\xD9", 2);
}

HostilePage MakeHostilePage(Hostile kind, RawPdf& pdf) {
  HostilePage page;
  switch (kind) {
    case Hostile::Shading: {
      // The sampled function declares a 65536 x 65536 grid of three outputs but supplies only four
      // bytes of samples.
      const int function = pdf.AddStream(
          "/FunctionType 0/Domain [0 1 0 1]/Range [0 1 0 1 0 1]/Size [65536 65536]"
          "/BitsPerSample 8",
          std::string("\x10\x80\xF0\x40", 4));
      const int shading = pdf.Add(
          "<</ShadingType 1/ColorSpace/DeviceRGB/Domain [0 1 0 1]"
          "/Matrix [612 0 0 792 0 0]/Function " +
          Ref(function) + ">>");
      page.resources = "/Shading <</Sh0 " + Ref(shading) + ">>";
      page.content = "q /Sh0 sh Q\n";
      break;
    }
    case Hostile::Tiling: {
      // Each cell is 0.001 points across. Filling the 612 x 792 page would take 612000 x 792000
      // cells.
      const int pattern = pdf.AddStream(
          "/Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox [0 0 0.001 0.001]"
          "/XStep 0.001/YStep 0.001/Resources <<>>",
          "0 0 1 rg 0 0 0.0005 0.0005 re f");
      page.resources = "/Pattern <</P0 " + Ref(pattern) + ">>";
      page.content = "/Pattern cs /P0 scn 0 0 612 792 re f\n";
      break;
    }
    case Hostile::Fanout: {
      // Form 0 is drawn by the page; form n draws form n + 1 ten times; form 11 paints.
      const int levels = 12;
      std::vector<int> forms(levels);
      // All twelve numbers are reserved before any form is written, so form n can refer to form n
      // + 1. Form n is then drawn 10^n times, and the painting form 11 is drawn 10^11 times.
      for (int n = 0; n < levels; ++n) forms[n] = pdf.Reserve();
      for (int n = 0; n < levels; ++n) {
        std::string content, resources;
        if (n + 1 < levels) {
          for (int i = 0; i < 10; ++i)
            content += "q 0.5 0 0 0.5 " + std::to_string(i * 10) + " " + std::to_string(i * 5) +
                       " cm /F Do Q\n";
          resources = "/Resources <</XObject <</F " + Ref(forms[n + 1]) + ">>>>";
        } else {
          content = "0.2 0.4 0.8 rg 0 0 300 300 re f\n";
          resources = "/Resources <<>>";
        }
        // The stream object is written by hand with its own /Length, not through AddStream.
        pdf.Set(forms[n], "<</Type/XObject/Subtype/Form/BBox [0 0 612 792]" + resources +
                              "/Length " + std::to_string(content.size()) + ">>\nstream\n" +
                              content + "\nendstream");
      }
      page.resources = "/XObject <</F " + Ref(forms[0]) + ">>";
      page.content = "/F Do\n";
      break;
    }
    case Hostile::CorruptDct: {
      const int image = pdf.AddStream(
          "/Type/XObject/Subtype/Image/Width 16/Height 16/ColorSpace/DeviceGray"
          "/BitsPerComponent 8/Filter/DCTDecode",
          JpegHeaders() + Garbage());
      page.resources = "/XObject <</Im0 " + Ref(image) + ">>";
      page.content = "q 400 0 0 400 100 200 cm /Im0 Do Q\n";
      break;
    }
    case Hostile::UserUnit:
      // A user unit of one million scales the 612 x 792 box a millionfold.
      page.pageEntries = "/UserUnit 1000000";
      page.content = "0.5 g 0 0 100 100 re f\n";
      break;
    case Hostile::HugeBox:
      // The width is 47 below the largest 32-bit signed int.
      page.mediaBox = "[0 0 2147483600 600]";
      page.content = "0.5 g 0 0 100 100 re f\n";
      break;
    case Hostile::FarBox:
      // The box is only 600 units wide, but its coordinates sit near the 32-bit limit; the
      // rectangle lies inside it.
      page.mediaBox = "[2147483000 0 2147483600 600]";
      page.content = "0.5 g 2147483100 100 100 100 re f\n";
      break;
    case Hostile::HugeCount:
      break;
  }
  return page;
}

}  // namespace

// Google Test calls PrintTo to show a parameter, so failures and test names read "fanout" and not
// raw bytes.
void PrintTo(Hostile kind, std::ostream* out) {
  *out << HostileName(kind);
}

const char* HostileName(Hostile kind) {
  switch (kind) {
    case Hostile::Shading:
      return "shading";
    case Hostile::Tiling:
      return "tiling";
    case Hostile::Fanout:
      return "fanout";
    case Hostile::CorruptDct:
      return "corruptdct";
    case Hostile::UserUnit:
      return "userunit";
    case Hostile::HugeBox:
      return "hugebox";
    case Hostile::FarBox:
      return "farbox";
    case Hostile::HugeCount:
      return "hugecount";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

bool MakeHostilePdf(const std::string& path, Hostile kind) {
  RawPdf pdf;
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  const int font = pdf.Add(
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica"
      "/Encoding/WinAnsiEncoding>>");
  const HostilePage hostile = MakeHostilePage(kind, pdf);
  // HugeCount has a single page, so its hostile page is built but never used.
  const int count = kind == Hostile::HugeCount ? 1 : 3;
  std::string kids;
  for (int n = 1; n <= count; ++n) {
    const bool bad = n == 2;
    const std::string content = bad ? hostile.content : SampleContent(n, 612, 792);
    const int stream = pdf.AddStream("", content);
    const std::string resources =
        "<</Font <</F1 " + Ref(font) + ">>" + (bad ? hostile.resources : "") + ">>";
    const int page =
        pdf.Add("<</Type/Page/Parent " + Ref(pages) + "/MediaBox " +
                (bad ? hostile.mediaBox : std::string("[0 0 612 792]")) + "/Resources " +
                resources + "/Contents " + Ref(stream) + (bad ? hostile.pageEntries : "") + ">>");
    kids += Ref(page) + " ";
  }
  // HugeCount declares the largest 32-bit signed count over a Kids array of one page.
  const std::string declared = kind == Hostile::HugeCount ? "2147483647" : std::to_string(count);
  pdf.Set(catalog, "<</Type/Catalog/Pages " + Ref(pages) + ">>");
  pdf.Set(pages, "<</Type/Pages/Kids [" + kids + "]/Count " + declared + ">>");
  return pdf.Write(path, catalog);
}
