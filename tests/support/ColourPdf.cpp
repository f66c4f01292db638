#include "ColourPdf.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <lcms2mt.h>
#include <mupdf/fitz.h>

namespace {

// A PDF written object by object, with its cross-reference table.
class PdfText {
 public:
  int Reserve() {
    objects_.emplace_back();
    return static_cast<int>(objects_.size());
  }
  int Add(std::string body) {
    const int n = Reserve();
    Set(n, std::move(body));
    return n;
  }
  void Set(int n, std::string body) { objects_[n - 1] = std::move(body); }
  int Stream(const std::string& dict, const std::string& data) {
    return Add("<<" + dict + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
               "\nendstream");
  }
  static std::string Ref(int n) { return std::to_string(n) + " 0 R"; }

  // The document of `pages` (content streams and their resources), with `catalog` added to
  // its catalog.
  std::string Document(const std::vector<std::pair<std::string, std::string>>& pages,
                       const std::string& catalog = {}) {
    const int tree = Reserve();
    std::string kids;
    for (const auto& [content, resources] : pages) {
      const int stream = Stream("", content);
      kids +=
          Ref(Add("<</Type/Page/Parent " + Ref(tree) + "/MediaBox[0 0 " + Number(kSlots) + " " +
                  Number(1) + "]/Resources<<" + resources + ">>/Contents " + Ref(stream) + ">>")) +
          " ";
    }
    Set(tree, "<</Type/Pages/Count " + std::to_string(pages.size()) + "/Kids[" + kids + "]>>");
    const int root = Add("<</Type/Catalog/Pages " + Ref(tree) + catalog + ">>");
    std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
      offsets.push_back(pdf.size());
      pdf += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(objects_.size() + 1) + "/Root " + Ref(root) +
           ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
  }
  // Slots as page units.
  static std::string Number(float slots) { return std::to_string(slots * kSlotPoints); }

 private:
  std::vector<std::string> objects_;
};

// A rectangle over slots [first, first + count).
std::string Slots(int first, int count) {
  return PdfText::Number(first) + " 0 " + PdfText::Number(count) + " " + PdfText::Number(1) +
         " re f\n";
}

// An RGB profile with sRGB's primaries and white and a linear tone curve: its 50 % gray is
// far lighter than sRGB's, so a renderer that ignores it is seen at once.
std::string LinearRgbProfile() {
  cmsContext lcms = cmsCreateContext(nullptr, nullptr);
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(lcms, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE profile = cmsCreateRGBProfile(lcms, &white, &primaries, curves);
  cmsUInt32Number size = 0;
  std::string bytes;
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
  const fz_buffer* buffer = fz_device_cmyk(ctx)->u.icc.buffer;
  if (buffer) bytes.assign(reinterpret_cast<const char*>(buffer->data), buffer->len);
  fz_drop_context(ctx);
  return bytes;
}

// An 8 x 8 JPEG of one RGB colour, at the best quality.
std::string FlatJpeg(unsigned char r, unsigned char g, unsigned char b) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const unsigned char row[24] = {r, g, b, r, g, b, r, g, b, r, g, b,
                                 r, g, b, r, g, b, r, g, b, r, g, b};
  for (int y = 0; y < 8; ++y) {
    JSAMPROW rows[1] = {const_cast<unsigned char*>(row)};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string jpeg(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return jpeg;
}

// A picture `w` pixels wide and one high, drawn over slots [first, first + w).
std::string DrawPicture(const char* name, int first, int w) {
  return "q " + PdfText::Number(w) + " 0 0 " + PdfText::Number(1) + " " + PdfText::Number(first) +
         " 0 cm /" + name + " Do Q\n";
}

}  // namespace

const std::vector<ColourPatch>& ColourPatches() {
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
  PdfText pdf;
  // Page 1: inks.
  std::string inks = "1 0 0 0 k " + Slots(0, 1) + "0 1 0 0 k " + Slots(1, 1) + "0 0 1 0 k " +
                     Slots(2, 1) + "0 0 0 1 k " + Slots(3, 1) + "0 0 0 0.5 k " + Slots(4, 1) +
                     "0.6 0.4 0.4 1 k " + Slots(5, 1) + "0.2 0.8 0.6 0.1 k " + Slots(6, 1) +
                     "0.2 0.6 0.9 rg " + Slots(7, 1);

  // Page 2: pictures in ICC-based colour spaces.
  const std::string linear = LinearRgbProfile(), cmyk = DefaultCmykProfile();
  const int rgbSpace =
      pdf.Add("[/ICCBased " + PdfText::Ref(pdf.Stream("/N 3/Alternate/DeviceRGB", linear)) + "]");
  const int cmykSpace =
      pdf.Add("[/ICCBased " + PdfText::Ref(pdf.Stream("/N 4/Alternate/DeviceCMYK", cmyk)) + "]");
  const int rgbPicture =
      pdf.Stream("/Type/XObject/Subtype/Image/Width 2/Height 1/BitsPerComponent 8/ColorSpace " +
                     PdfText::Ref(rgbSpace),
                 std::string("\x80\x80\x80\xff\x40\x00", 6));
  const int cmykPicture =
      pdf.Stream("/Type/XObject/Subtype/Image/Width 2/Height 1/BitsPerComponent 8/ColorSpace " +
                     PdfText::Ref(cmykSpace),
                 std::string("\xff\x00\x00\x00\x33\xcc\x99\x1a", 8));
  const int jpegPicture = pdf.Stream(
      "/Type/XObject/Subtype/Image/Width 8/Height 8/BitsPerComponent 8/Filter/DCTDecode"
      "/ColorSpace " +
          PdfText::Ref(rgbSpace),
      FlatJpeg(128, 128, 128));
  const std::string pictures =
      DrawPicture("Rgb", 0, 2) + DrawPicture("Cmyk", 2, 2) + DrawPicture("Jpeg", 4, 1);
  const std::string pictureResources = "/XObject<</Rgb " + PdfText::Ref(rgbPicture) + "/Cmyk " +
                                       PdfText::Ref(cmykPicture) + "/Jpeg " +
                                       PdfText::Ref(jpegPicture) + ">>";

  // Page 3: a group blended in CMYK over a magenta patch.
  const std::string groupContent = "/Half gs 1 0 0 0 k " + Slots(2, 4) + "/Multiply gs 1 0 0 0 k " +
                                   Slots(6, 2) + "0 0 1 0 k " + Slots(6, 2);
  const int group = pdf.Stream(
      "/Type/XObject/Subtype/Form/BBox[0 0 " + PdfText::Number(kSlots) + " " + PdfText::Number(1) +
          "]/Group<</S/Transparency/CS/DeviceCMYK/I true>>/Resources<</ExtGState<</Half<</ca "
          "0.5>>/Multiply<</ca 1/BM/Multiply>>>>>>",
      groupContent);
  const std::string grouped = "0 1 0 0 k " + Slots(0, 4) + "/Group Do\n";

  return pdf.Document({{inks, ""},
                       {pictures, pictureResources},
                       {grouped, "/XObject<</Group " + PdfText::Ref(group) + ">>"}});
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
  PdfText pdf;
  const int profile = pdf.Stream("/N 3", LinearRgbProfile());
  const std::string content =
      "0.5 0.5 0.5 rg " + Slots(0, 1) + "0.5 g " + Slots(1, 1) + "1 0 0 0 k " + Slots(2, 1);
  return pdf.Document({{content, ""}},
                      "/OutputIntents[<</Type/OutputIntent/S/GTS_PDFA1"
                      "/OutputConditionIdentifier(linear RGB)/DestOutputProfile " +
                          PdfText::Ref(profile) + ">>]");
}
