/*
 * Builds the colour test PDFs in memory as text. Each page is a content stream plus its resources,
 * and Document links all pages under one page tree whose MediaBox is a row of kSlots slots, one
 * slot high. Slots, DrawPicture and Number turn slot positions into page units, so the content and
 * the ColourPatches and IntentPatches tables agree on where each patch lies. Two ICC profiles are
 * made on the fly: a linear RGB one from Little CMS and MuPDF's own CMYK one. They are embedded as
 * ICCBased colour spaces or as an output intent's destination profile.
 */
#include "ColourPdf.h"

#include <lcms2mt.h>
#include <mupdf/fitz.h>

#include "MakePdf.h"
#include "RawPdf.h"

namespace {

// Slots as page units.
std::string Number(float slots) {
  // std::to_string prints six decimals, so Number(1) gives "40.000000" and Number(kSlots) gives
  // "320.000000".
  return std::to_string(slots * kSlotPoints);
}

// The document of `pages` (content streams and their resources) with the objects of `pdf`,
// with `catalog` added to its catalog.
std::string Document(RawPdf& pdf, const std::vector<std::pair<std::string, std::string>>& pages,
                     const std::string& catalog = {}) {
  // The page tree's number is reserved first so each page can name it as /Parent; its /Kids and
  // /Count are filled in once all pages exist.
  const int tree = pdf.Reserve();
  std::string kids;
  for (const auto& [content, resources] : pages) {
    const int stream = pdf.AddStream("", content);
    kids += Ref(pdf.Add("<</Type/Page/Parent " + Ref(tree) + "/MediaBox[0 0 " + Number(kSlots) +
                        " " + Number(1) + "]/Resources<<" + resources + ">>/Contents " +
                        Ref(stream) + ">>")) +
            " ";
  }
  // Count comes from the vector's size, so it always matches the number of kids written.
  pdf.Set(tree, "<</Type/Pages/Count " + std::to_string(pages.size()) + "/Kids[" + kids + "]>>");
  return pdf.Text(pdf.Add("<</Type/Catalog/Pages " + Ref(tree) + catalog + ">>"));
}

// A rectangle over slots [first, first + count).
std::string Slots(int first, int count) {
  // For example, Slots(2, 4) gives "80.000000 0 160.000000 40.000000 re f", a rectangle from 80 to
  // 240 points across and the full 40 points high.
  return Number(first) + " 0 " + Number(count) + " " + Number(1) + " re f\n";
}

// An RGB profile with sRGB's primaries and white and a linear tone curve: its 50 % gray is
// far lighter than sRGB's, so a renderer that ignores it is seen at once.
std::string LinearRgbProfile() {
  cmsContext lcms = cmsCreateContext(nullptr, nullptr);
  // This is the D65 white point; the primaries are sRGB's red, green and blue chromaticities.
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  // One gamma-1.0 curve serves all three channels and is freed once the profile has been saved.
  cmsToneCurve* linear = cmsBuildGamma(lcms, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE profile = cmsCreateRGBProfile(lcms, &white, &primaries, curves);
  cmsUInt32Number size = 0;
  std::string bytes;
  // Little CMS is called twice here: first with a null buffer to learn the size, then to fill the
  // string. If anything fails, the result is an empty string.
  if (profile && cmsSaveProfileToMem(lcms, profile, nullptr, &size)) {
    bytes.resize(size);
    cmsSaveProfileToMem(lcms, profile, bytes.data(), &size);
  }
  if (profile) cmsCloseProfile(lcms, profile);
  cmsFreeToneCurve(lcms, linear);
  cmsDeleteContext(lcms);
  return bytes;
}

// MuPDF's default CMYK profile (the one DeviceCMYK draws with).
std::string DefaultCmykProfile() {
  std::string bytes;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) return bytes;
  // The ICC bytes belong to the context, so they are copied into the string before the context is
  // dropped. A build without an ICC buffer yields an empty profile.
  const fz_buffer* buffer = fz_device_cmyk(ctx)->u.icc.buffer;
  if (buffer) bytes.assign(reinterpret_cast<const char*>(buffer->data), buffer->len);
  fz_drop_context(ctx);
  return bytes;
}

// An 8 x 8 JPEG of one RGB colour, at the best quality.
std::string FlatJpeg(unsigned char r, unsigned char g, unsigned char b) {
  return EncodeJpeg(8, 8, 3, 100, [&](int, unsigned char* row) {
    for (int x = 0; x < 8; ++x) row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
  });
}

// A picture `w` pixels wide and one high, drawn over slots [first, first + w).
std::string DrawPicture(const char* name, int first, int w) {
  // The cm matrix stretches the image's unit square to w slots wide and one slot high, starting at
  // slot `first`. Each pixel of a picture w pixels wide therefore fills exactly one slot.
  return "q " + Number(w) + " 0 0 " + Number(1) + " " + Number(first) + " 0 cm /" + name +
         " Do Q\n";
}

}  // namespace

const std::vector<ColourPatch>& ColourPatches() {
  // Built once on first call. Each entry's page and slot must match where ColourPdf paints that
  // colour, or a test samples the wrong pixel.
  static const std::vector<ColourPatch> patches{
      {"100 % cyan", 1, 0},
      {"100 % magenta", 1, 1},
      {"100 % yellow", 1, 2},
      {"100 % black", 1, 3},
      {"50 % black", 1, 4},
      {"rich black 60/40/40/100", 1, 5},
      {"20/80/60/10", 1, 6},
      {"DeviceRGB 0.2/0.6/0.9", 1, 7},
      {"ICC linear RGB 50 % gray", 2, 0},
      {"ICC linear RGB 255/64/0", 2, 1},
      {"ICC CMYK 100 % cyan", 2, 2},
      {"ICC CMYK 20/80/60/10", 2, 3},
      {"ICC linear RGB JPEG 50 % gray", 2, 4},
      {"magenta under the group", 3, 0},
      {"50 % cyan over magenta, in CMYK", 3, 2},
      {"50 % cyan over white, in CMYK", 3, 4},
      {"multiply yellow over cyan, in CMYK", 3, 6},
  };
  return patches;
}

std::string ColourPdf() {
  RawPdf pdf;
  // Page 1: inks.
  std::string inks = "1 0 0 0 k " + Slots(0, 1) + "0 1 0 0 k " + Slots(1, 1) + "0 0 1 0 k " +
                     Slots(2, 1) + "0 0 0 1 k " + Slots(3, 1) + "0 0 0 0.5 k " + Slots(4, 1) +
                     "0.6 0.4 0.4 1 k " + Slots(5, 1) + "0.2 0.8 0.6 0.1 k " + Slots(6, 1) +
                     "0.2 0.6 0.9 rg " + Slots(7, 1);

  // Page 2: pictures in ICC-based colour spaces.
  const std::string linear = LinearRgbProfile(), cmyk = DefaultCmykProfile();
  // Both the 2 x 1 raw picture and the JPEG use this one linear-RGB space, so they are drawn
  // through the same profile.
  const int rgbSpace =
      pdf.Add("[/ICCBased " + Ref(pdf.AddStream("/N 3/Alternate/DeviceRGB", linear)) + "]");
  const int cmykSpace =
      pdf.Add("[/ICCBased " + Ref(pdf.AddStream("/N 4/Alternate/DeviceCMYK", cmyk)) + "]");
  const int rgbPicture = pdf.AddStream(
      "/Type/XObject/Subtype/Image/Width 2/Height 1/BitsPerComponent 8/ColorSpace " + Ref(rgbSpace),
      std::string("\x80\x80\x80\xff\x40\x00", 6));
  // Drawn over slots 2 and 3, one pixel per slot, matching the two ICC CMYK patches.
  const int cmykPicture =
      pdf.AddStream("/Type/XObject/Subtype/Image/Width 2/Height 1/BitsPerComponent 8/ColorSpace " +
                        Ref(cmykSpace),
                    std::string("\xff\x00\x00\x00\x33\xcc\x99\x1a", 8));
  // An 8 x 8 flat JPEG squeezed into one slot, so the slot's centre pixel is the JPEG's flat
  // colour after DCT decoding.
  const int jpegPicture = pdf.AddStream(
      "/Type/XObject/Subtype/Image/Width 8/Height 8/BitsPerComponent 8/Filter/DCTDecode"
      "/ColorSpace " +
          Ref(rgbSpace),
      FlatJpeg(128, 128, 128));
  const std::string pictures =
      DrawPicture("Rgb", 0, 2) + DrawPicture("Cmyk", 2, 2) + DrawPicture("Jpeg", 4, 1);
  const std::string pictureResources = "/XObject<</Rgb " + Ref(rgbPicture) + "/Cmyk " +
                                       Ref(cmykPicture) + "/Jpeg " + Ref(jpegPicture) + ">>";

  // Page 3: a group blended in CMYK over a magenta patch.
  const std::string groupContent = "/Half gs 1 0 0 0 k " + Slots(2, 4) + "/Multiply gs 1 0 0 0 k " +
                                   Slots(6, 2) + "0 0 1 0 k " + Slots(6, 2);
  // An isolated transparency group blended in DeviceCMYK. Half paints 50 % cyan over slots 2 to 5.
  // Slots 2 and 3 lie over the magenta below and slots 4 and 5 over white, which gives the patches
  // at slots 2 and 4. Slots 6 and 7 get cyan, then yellow multiplied onto it, which gives the
  // patch at slot 6.
  const int group = pdf.AddStream(
      "/Type/XObject/Subtype/Form/BBox[0 0 " + Number(kSlots) + " " + Number(1) +
          "]/Group<</S/Transparency/CS/DeviceCMYK/I true>>/Resources<</ExtGState<</Half<</ca "
          "0.5>>/Multiply<</ca 1/BM/Multiply>>>>>>",
      groupContent);
  // Magenta covers slots 0 to 3 before the group is drawn, so slot 0 shows magenta with nothing of
  // the group over it.
  const std::string grouped = "0 1 0 0 k " + Slots(0, 4) + "/Group Do\n";

  return Document(pdf, {{inks, ""},
                        {pictures, pictureResources},
                        {grouped, "/XObject<</Group " + Ref(group) + ">>"}});
}

const std::vector<ColourPatch>& IntentPatches() {
  static const std::vector<ColourPatch> patches{
      {"DeviceRGB 50 % gray", 1, 0},
      {"DeviceGray 50 %", 1, 1},
      {"DeviceCMYK 100 % cyan", 1, 2},
  };
  return patches;
}

std::string IntentPdf() {
  RawPdf pdf;
  // The linear profile here is not a colour space; it is only the destination profile of the
  // output intent added to the catalog below.
  const int profile = pdf.AddStream("/N 3", LinearRgbProfile());
  const std::string content =
      "0.5 0.5 0.5 rg " + Slots(0, 1) + "0.5 g " + Slots(1, 1) + "1 0 0 0 k " + Slots(2, 1);
  return Document(pdf, {{content, ""}},
                  "/OutputIntents[<</Type/OutputIntent/S/GTS_PDFA1"
                  "/OutputConditionIdentifier(linear RGB)/DestOutputProfile " +
                      Ref(profile) + ">>]");
}
