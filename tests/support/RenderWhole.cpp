/*
 * Renders a page or decodes an image file with MuPDF, each in a context of its own, and copies the
 * pixels into a tightly packed RgbImage through FromPixmap. Any MuPDF error gives an empty image.
 */
#include "RenderWhole.h"

#include <mupdf/fitz.h>

#include <cstring>

namespace {

// The pixmap's first `channels` channels.
RgbImage FromPixmap(fz_context* ctx, fz_pixmap* pixmap, int channels = 3) {
  RgbImage image;
  image.width = fz_pixmap_width(ctx, pixmap);
  image.height = fz_pixmap_height(ctx, pixmap);
  // n counts the colour and alpha bytes per pixel, and rows are `stride` apart, which can exceed
  // width * n.
  const int n = fz_pixmap_components(ctx, pixmap) + fz_pixmap_alpha(ctx, pixmap);
  const unsigned char* rows = fz_pixmap_samples(ctx, pixmap);
  const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pixmap);
  image.samples.resize(static_cast<std::size_t>(image.width) * image.height * channels);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      std::memcpy(&image.samples[(static_cast<std::size_t>(y) * image.width + x) * channels],
                  rows + y * stride + x * n, channels);
  return image;
}

}  // namespace

RgbImage RenderPageWhole(const std::string& pdf, int page, int dpi, bool gray) {
  RgbImage image;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) return image;
  fz_document* volatile doc = nullptr;
  fz_pixmap* volatile pixmap = nullptr;
  fz_try(ctx) {
    fz_register_document_handlers(ctx);
    doc = fz_open_document(ctx, pdf.c_str());
    // PDF units are 1/72 inch: 144 dpi gives scale 2, so a 612 x 792 page becomes 1224 x 1584
    // pixels.
    const float scale = dpi / 72.0f;
    // MuPDF numbers pages from 0. The final 0 asks for no alpha channel.
    pixmap = fz_new_pixmap_from_page_number(ctx, doc, page - 1, fz_scale(scale, scale),
                                            gray ? fz_device_gray(ctx) : fz_device_rgb(ctx), 0);
    image = FromPixmap(ctx, pixmap, gray ? 1 : 3);
  }
  fz_always(ctx) {
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_document(ctx, doc);
  }
  fz_catch(ctx) {
    image = {};
  }
  fz_drop_context(ctx);
  return image;
}

RgbImage ReadImageFile(const std::string& path) {
  RgbImage image;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) return image;
  fz_image* volatile decoded = nullptr;
  fz_pixmap* volatile pixmap = nullptr;
  fz_pixmap* volatile rgb = nullptr;
  fz_try(ctx) {
    decoded = fz_new_image_from_file(ctx, path.c_str());
    pixmap = fz_get_pixmap_from_image(ctx, decoded, nullptr, nullptr, nullptr, nullptr);
    // Decoded images may be gray or CMYK; converting to RGB without alpha makes FromPixmap's
    // default of three channels fit.
    rgb = fz_convert_pixmap(ctx, pixmap, fz_device_rgb(ctx), nullptr, nullptr,
                            fz_default_color_params, 0);
    image = FromPixmap(ctx, rgb);
  }
  fz_always(ctx) {
    fz_drop_pixmap(ctx, rgb);
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_image(ctx, decoded);
  }
  fz_catch(ctx) {
    image = {};
  }
  fz_drop_context(ctx);
  return image;
}
