// Colours as colour-managed renderers show them: CMYK inks, ICC-based pictures (a JPEG among
// them), a transparency group blended in CMYK and an output intent, in colour and in gray.
// The expected values were read off MuPDF 1.28's own ICC drawing of the same pages and, for
// the pure inks, Ghostscript's; the naive CMYK formula gives 0,255,255 for cyan.
#include <array>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "ColourPdf.h"
#include "EngineFixture.h"
#include "Rastmond.h"
#include "ReadJpeg.h"
#include "RenderWhole.h"

namespace {

using Rgb = std::array<int, 3>;

struct Expected {
  const char* name;
  Rgb rgb;                // MuPDF 1.28 with ICC, 72 dpi
  int gray;               // the same, drawn gray
  std::optional<Rgb> gs;  // Ghostscript 10, for the pure inks
};

const Expected kColour[] = {
    {"100 % cyan", {0, 173, 239}, 150, Rgb{0, 174, 239}},
    {"100 % magenta", {236, 0, 139}, 124, Rgb{236, 0, 140}},
    {"100 % yellow", {255, 241, 0}, 240, Rgb{255, 242, 0}},
    {"100 % black", {34, 31, 31}, 32, Rgb{35, 31, 32}},
    {"50 % black", {147, 149, 151}, 149, {}},
    {"rich black 60/40/40/100", {0, 0, 0}, 0, {}},
    {"20/80/60/10", {183, 79, 85}, 114, {}},
    {"DeviceRGB 0.2/0.6/0.9", {51, 153, 229}, 145, {}},
    {"ICC linear RGB 50 % gray", {188, 188, 188}, 188, {}},
    {"ICC linear RGB 255/64/0", {255, 137, 0}, 170, {}},
    {"ICC CMYK 100 % cyan", {0, 174, 239}, 151, {}},
    {"ICC CMYK 20/80/60/10", {183, 79, 85}, 114, {}},
    {"ICC linear RGB JPEG 50 % gray", {188, 188, 188}, 188, {}},
    {"magenta under the group", {236, 0, 139}, 124, {}},
    {"50 % cyan over magenta, in CMYK", {119, 86, 188}, 137, {}},
    {"50 % cyan over white, in CMYK", {129, 215, 247}, 204, {}},
    {"multiply yellow over cyan, in CMYK", {0, 166, 80}, 138, {}},
};

const Expected kIntent[] = {
    {"DeviceRGB 50 % gray", {187, 187, 187}, 187, {}},
    {"DeviceGray 50 %", {127, 127, 127}, 127, {}},
    {"DeviceCMYK 100 % cyan", {0, 173, 239}, 150, {}},
};

class Colour : public EngineTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir.Path() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The pages of `pdf` converted by `convert` into a folder of their own.
  template <typename Convert>
  std::filesystem::path Converted(const std::string& pdf, const std::string& name,
                                  const Convert& convert) {
    const std::filesystem::path out = OutDir(name);
    const int handle = OpenPDF(pdf.c_str(), 0);
    EXPECT_GT(handle, 0);
    EXPECT_EQ(convert(handle, out.string() + "/"), 0);
    ClosePDF(handle);
    return out;
  }
  // Every patch of `patches` in the engine's PNG and gray JPEG pages of `pdf`.
  void Check(const std::string& pdf, const std::vector<ColourPatch>& patches,
             const Expected* expected) {
    const auto png = Converted(pdf, "png", [](int h, const std::string& out) {
      return PDF2PNG(h, out.c_str(), "p", 72, 72, 1, 3, nullptr);
    });
    const auto gray = Converted(pdf, "gray", [](int h, const std::string& out) {
      return PDF2JPG(h, out.c_str(), "g", 72, 72, 1, 3, nullptr, 100, 1);
    });
    const int y = PatchY(72);
    for (std::size_t i = 0; i < patches.size(); ++i) {
      const ColourPatch& patch = patches[i];
      const Expected& want = expected[i];
      ASSERT_STREQ(patch.name, want.name);
      SCOPED_TRACE(patch.name);
      const std::string page = std::to_string(patch.page);
      const RgbImage image = ReadImageFile((png / ("p-" + page + ".png")).string());
      ASSERT_EQ(image.width, kSlots * kSlotPoints);
      const int x = PatchX(patch, 72);
      const unsigned char* got = &image.samples[(y * image.width + x) * 3];
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(got[c], want.rgb[c], 3) << "channel " << c;
        if (want.gs) {
          EXPECT_NEAR(got[c], (*want.gs)[c], 12) << "Ghostscript, channel " << c;
        }
      }
      const JpegImage g = ReadJpeg((gray / ("g-" + page + ".jpg")).string());
      ASSERT_TRUE(g.ok);
      ASSERT_EQ(g.components, 1);
      EXPECT_NEAR(g.pixels[y * g.width + x], want.gray, 3) << "gray";
    }
  }
  // The engine's pages (drawn in bands by several workers) are MuPDF's own drawing of each
  // whole page, pixel for pixel.
  void CheckBandsAreMuPdfs(const std::string& pdf, int pages) {
    rastmond::SetBandBytes(kSlots * 40 * 3 * 5);  // 5-row bands at 144 dpi
    rastmond::SetRenderThreads(3);
    const auto out = Converted(pdf, "bands", [pages](int h, const std::string& folder) {
      return PDF2PNG(h, folder.c_str(), "b", 144, 144, 1, pages, nullptr);
    });
    for (int page = 1; page <= pages; ++page) {
      SCOPED_TRACE(page);
      const RgbImage mupdf = RenderPageWhole(pdf, page, 144);
      const RgbImage engine =
          ReadImageFile((out / ("b-" + std::to_string(page) + ".png")).string());
      ASSERT_EQ(engine.width, mupdf.width);
      ASSERT_EQ(engine.height, mupdf.height);
      EXPECT_TRUE(engine.samples == mupdf.samples);
    }
  }
};

TEST_F(Colour, InksPicturesAndGroupsAreColourManaged) {
  const std::string pdf = Write("colour.pdf", ColourPdf());
  Check(pdf, ColourPatches(), kColour);
  CheckBandsAreMuPdfs(pdf, 3);
}

TEST_F(Colour, TheOutputIntentIsTheDefaultProfile) {
  const std::string pdf = Write("intent.pdf", IntentPdf());
  Check(pdf, IntentPatches(), kIntent);
  CheckBandsAreMuPdfs(pdf, 1);
}

// Photographs: an RGB one drawn gray and a CMYK one drawn in colour convert every pixel
// through a colour transform; the workers remember each colour's answer, and the pages must
// still be MuPDF's own drawing, pixel for pixel.
TEST_F(Colour, PhotographsAreMuPdfsPixelForPixel) {
  const std::string pdf = (dir.Path() / "photos.pdf").string();
  const char* const picture = "q 400 0 0 300 0 0 cm /Im1 Do Q";
  ASSERT_TRUE(MakePdf(pdf, {TestPage{400, 300, picture, PhotoJpeg(640, 480, 3)},
                            TestPage{400, 300, picture, PhotoJpeg(640, 480, 4)}}));
  rastmond::SetRenderThreads(2);
  const auto out = Converted(pdf, "photos", [](int h, const std::string& folder) {
    return PDF2TIF(h, folder.c_str(), "gray", 100, 100, 1, 1, nullptr, 1, 8, 0) |
           PDF2PNG(h, folder.c_str(), "cmyk", 100, 100, 2, 2, nullptr);
  });

  const RgbImage gray = RenderPageWhole(pdf, 1, 100, true);
  TIFF* tiff = TIFFOpen((out / "gray-1.tif").c_str(), "r");
  ASSERT_TRUE(tiff);
  uint32_t w = 0, h = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  ASSERT_EQ(static_cast<int>(w), gray.width);
  ASSERT_EQ(static_cast<int>(h), gray.height);
  std::vector<unsigned char> row(w);
  int differing = 0;
  for (uint32_t y = 0; y < h; ++y) {
    ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y), 1);
    for (uint32_t x = 0; x < w; ++x) differing += row[x] != gray.samples[y * w + x];
  }
  TIFFClose(tiff);
  EXPECT_EQ(differing, 0) << "gray pixels unlike MuPDF's";

  const RgbImage cmyk = RenderPageWhole(pdf, 2, 100);
  const RgbImage engine = ReadImageFile((out / "cmyk-2.png").string());
  ASSERT_EQ(engine.width, cmyk.width);
  ASSERT_EQ(engine.height, cmyk.height);
  EXPECT_TRUE(engine.samples == cmyk.samples) << "CMYK photograph unlike MuPDF's";
}

}  // namespace
