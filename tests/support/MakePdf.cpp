/*
 * Builds the PDF files and JPEG data the tests feed to the engine. SampleContent writes a content
 * stream in letter-size coordinates scaled to the page. EncodeJpeg and PhotoJpeg make JPEG bytes
 * through libjpeg's memory destination. MakePdf turns each TestPage into a MuPDF page that shares
 * one Helvetica font as /F1 and may carry a picture as /Im1, then saves the document, encrypting
 * it with AES-256 when a password is given. MuPDF errors become a false result, and every MuPDF
 * object is released in fz_always blocks whether the build succeeds or not.
 */
#include "MakePdf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <jpeglib.h>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

std::string SampleContent(int page, float width, float height) {
  char text[2048];
  // The content is drawn in a 612 x 792 space and scaled to the page: a 306-point-wide page gives
  // s = 0.5.
  const float s = width / 612;
  // The bar's red part and width cycle with the page number: page 3 gives red 0.3 and width 40 * 4
  // = 160.
  std::snprintf(text, sizeof text,
                "q %f 0 0 %f 0 0 cm\n"
                "0.92 0.95 1 rg 0 0 612 792 re f\n"
                "%f 0.3 0.2 rg 50 650 %d 40 re f\n"
                "0.1 0.5 0.2 rg 60 300 m 200 600 400 100 550 400 c 550 300 l h f\n"
                "0 0 0 RG 3 w 20 20 m 592 772 l S 592 20 m 20 772 l S\n"
                "1 0 0 RG 0.7 w 306 396 m 406 396 l 356 496 l h S\n"
                "BT /F1 36 Tf 0 0 0.4 rg 72 700 Td (Page %d) Tj ET\n"
                "BT /F1 12 Tf 0 g 72 200 Td (The quick brown fox jumps over the lazy dog.) Tj ET\n"
                "Q\n",
                s, height / 792, (page % 10) / 10.0, 40 * (page % 12 + 1), page);
  return text;
}

std::string EncodeJpeg(int width, int height, int channels, int quality,
                       const std::function<void(int y, unsigned char* row)>& fill) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = channels;
  // One channel is gray, four is CMYK, and any other count is taken as RGB.
  cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 4 ? JCS_CMYK : JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the colour space must be set before this call.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // One row buffer is reused for every scanline, and fill must write all width * channels bytes of
  // it each time.
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * channels);
  for (int y = 0; y < height; ++y) {
    fill(y, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // After finish, the buffer that libjpeg allocated holds `size` bytes; they are copied out before
  // it is freed.
  std::string jpeg(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return jpeg;
}

std::string PhotoJpeg(int width, int height, int channels) {
  // A fixed seed makes every run produce the same picture. The top four bits of the generator add
  // noise of 0 to 15.
  unsigned state = 7;
  return EncodeJpeg(width, height, channels, 75, [&](int y, unsigned char* row) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        state = state * 1103515245u + 12345u;
        // Channel c gets stripes 2 + c pixels wide, so the channels' stripes do not line up.
        const int stripe = ((x + 2 * y) / (2 + c)) % 2 ? 40 : 0;
        row[x * channels + c] = static_cast<unsigned char>(
            (x * 255 / width + y * 97 / height * c + stripe + (state >> 28)) % 256);
      }
  });
}

namespace {

// `jpeg` as the picture /Im1 of `resources`.
void AddPicture(fz_context* ctx, pdf_document* doc, pdf_obj* resources, const std::string& jpeg) {
  fz_buffer* data = fz_new_buffer_from_copied_data(
      ctx, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  // It is volatile because it is assigned inside fz_try, which is built on setjmp, and read in
  // fz_always.
  fz_image* volatile image = nullptr;
  fz_try(ctx) {
    image = fz_new_image_from_buffer(ctx, data);
    pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
    // The _drop form releases the reference that pdf_add_image returns, so only the dictionary
    // holds it.
    pdf_dict_puts_drop(ctx, xobjects, "Im1", pdf_add_image(ctx, doc, image));
  }
  fz_always(ctx) {
    fz_drop_image(ctx, image);
    fz_drop_buffer(ctx, data);
  }
  fz_catch(ctx) {
    // The rethrow lets MakePdf's fz_catch report failure, after the always block has released the
    // image and buffer.
    fz_rethrow(ctx);
  }
}

}  // namespace

bool MakePdf(const std::string& path, const std::vector<TestPage>& pages,
             const PdfOptions& options) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
  if (!ctx) return false;
  // Silencing both callbacks keeps MuPDF's messages out of the test output; failures still arrive
  // as exceptions.
  fz_set_warning_callback(
      ctx, [](void*, const char*) {}, nullptr);
  fz_set_error_callback(
      ctx, [](void*, const char*) {}, nullptr);
  pdf_document* volatile doc = nullptr;
  fz_font* volatile font = nullptr;
  pdf_obj* volatile fontRef = nullptr;
  volatile bool ok = true;
  fz_try(ctx) {
    doc = pdf_create_document(ctx);
    font = fz_new_base14_font(ctx, "Helvetica");
    fontRef = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const TestPage& p = pages[i];
      // An empty content stream draws the sample page, numbered from 1 by its position.
      const std::string content =
          p.content.empty() ? SampleContent(static_cast<int>(i + 1), p.width, p.height) : p.content;
      pdf_obj* resources = pdf_new_dict(ctx, doc, 1);
      pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
      pdf_dict_puts(ctx, fonts, "F1", fontRef);
      if (!p.jpeg.empty()) AddPicture(ctx, doc, resources, p.jpeg);
      fz_buffer* buffer = fz_new_buffer_from_copied_data(
          ctx, reinterpret_cast<const unsigned char*>(content.data()), content.size());
      pdf_obj* page =
          pdf_add_page(ctx, doc, fz_make_rect(0, 0, p.width, p.height), 0, resources, buffer);
      pdf_insert_page(ctx, doc, -1, page);
      pdf_drop_obj(ctx, page);
      fz_drop_buffer(ctx, buffer);
      pdf_drop_obj(ctx, resources);
    }
    pdf_write_options write = pdf_default_write_options;
    if (!options.userPassword.empty() || !options.ownerPassword.empty()) {
      write.do_encrypt = PDF_ENCRYPT_AES_256;
      write.permissions = options.permissions;
      // At most size - 1 bytes are copied, so the last byte keeps its value from
      // pdf_default_write_options.
      std::strncpy(write.upwd_utf8, options.userPassword.c_str(), sizeof write.upwd_utf8 - 1);
      std::strncpy(write.opwd_utf8, options.ownerPassword.c_str(), sizeof write.opwd_utf8 - 1);
    }
    pdf_save_document(ctx, doc, path.c_str(), &write);
  }
  fz_always(ctx) {
    // The font reference is released before the document that owns it.
    pdf_drop_obj(ctx, fontRef);
    fz_drop_font(ctx, font);
    pdf_drop_document(ctx, doc);
  }
  fz_catch(ctx) {
    ok = false;
  }
  fz_drop_context(ctx);
  return ok;
}

bool MakeSamplePdf(const std::string& path, int count) {
  // Default TestPages are 612 x 792 with empty content, so each one becomes a sample page.
  return MakePdf(path, std::vector<TestPage>(count));
}
