// Writes PDF files for the tests and the benchmark, with MuPDF.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct TestPage {
  TestPage() = default;
  TestPage(float w, float h, std::string text = {}, std::string picture = {})
      : width(w), height(h), content(std::move(text)), jpeg(std::move(picture)) {}
  float width = 612, height = 792;  // points
  std::string content;              // content stream; "" draws SampleContent
  std::string jpeg;                 // a JPEG file, the page's picture /Im1
};

struct PdfOptions {
  std::string userPassword;  // non-empty: encrypted (AES-256)
  std::string ownerPassword;
  int permissions = -1;  // PDF permission bits when encrypted
};

// Shapes, colour bars, curves and the text "Page <n>", scaled to the page.
std::string SampleContent(int page, float width, float height);

// Writes the pages to `path`; false when MuPDF fails.
bool MakePdf(const std::string& path, const std::vector<TestPage>& pages,
             const PdfOptions& options = {});

// A JPEG of `width` x `height` pixels of `channels` (1 gray, 3 RGB, 4 CMYK) at `quality`,
// each row filled by `fill`.
std::string EncodeJpeg(int width, int height, int channels, int quality,
                       const std::function<void(int y, unsigned char* row)>& fill);

// A JPEG of a smooth colour field with fine stripes and noise (`channels` 1, 3 or 4: CMYK).
std::string PhotoJpeg(int width, int height, int channels);

// `count` letter-size sample pages.
bool MakeSamplePdf(const std::string& path, int count);
