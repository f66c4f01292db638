// JPEG pictures decoded by libjpeg straight into the picture's pixmap. MuPDF reads a JPEG
// through its stream filters, which copy every scanline byte by byte through two buffers; on a
// page of scanned photographs that copying costs as much as decoding. Where MuPDF would decode
// the whole picture at full size, the worker does the same decoding (the same libjpeg, with
// MuPDF's own colour transform rules) without the copies, so the pixels are the same; any other
// case, and any picture that libjpeg has anything to say about, goes MuPDF's own way.
#include <atomic>

#include "JpegErrors.h"
#include "Worker.h"

namespace rastmond {

namespace {

using FillImage = void (*)(fz_context*, fz_device*, fz_image*, fz_matrix, float, fz_color_params);

// The draw device's own fill_image (the same function for every draw device).
std::atomic<FillImage> gDrawFillImage{nullptr};

// The picture being drawn: a worker draws one picture at a time.
struct Drawing {
  fz_image* image = nullptr;
  fz_compressed_buffer* buffer = nullptr;
  fz_image_get_pixmap_fn* original = nullptr;
};
thread_local Drawing tDrawing;

// Reads the JPEG that `cinfo` is set up for into `tile`; libjpeg's errors jump out of it.
bool Read(jpeg_decompress_struct& cinfo, int colorTransform, fz_pixmap* tile) {
  jpeg_read_header(&cinfo, TRUE);
  // MuPDF's rules: the filter's ColorTransform, by default on for three components, and an
  // Adobe marker over both.
  if (colorTransform == -1) colorTransform = cinfo.num_components == 3 ? 1 : 0;
  if (cinfo.saw_Adobe_marker) colorTransform = cinfo.Adobe_transform;
  if (cinfo.num_components == 3) cinfo.jpeg_color_space = colorTransform ? JCS_YCbCr : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (static_cast<int>(cinfo.output_width) != tile->w ||
      static_cast<int>(cinfo.output_height) != tile->h || cinfo.output_components != tile->n)
    return false;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row =
        tile->samples + static_cast<std::ptrdiff_t>(cinfo.output_scanline) * tile->stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return cinfo.err->num_warnings == 0;
}

// Decodes `data` into `tile` (rows of picture width x channels); false when libjpeg fails,
// warns or finds another size.
bool DecodeInto(const unsigned char* data, std::size_t size, int colorTransform, fz_pixmap* tile) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  cinfo.err = QuietJpegErrors(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  const bool ok = Read(cinfo, colorTransform, tile);
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

bool Plain(fz_context* ctx, const fz_image* image) {
  return !image->decoded && !image->scalable && !image->imagemask && !image->mask &&
         !image->use_colorkey && !image->use_decode && image->bpc == 8 &&
         (image->n == 1 || image->n == 3) && image->colorspace &&
         !fz_colorspace_is_indexed(ctx, image->colorspace) &&
         fz_colorspace_n(ctx, image->colorspace) == image->n;
}

// The picture's get_pixmap while it is drawn: the whole picture at full size is decoded here,
// anything else by MuPDF.
fz_pixmap* DecodeJpeg(fz_context* ctx, fz_image* image, fz_irect* subarea, int w, int h,
                      int* l2factor) {
  const Drawing drawing = tDrawing;
  const bool whole = !subarea || (subarea->x0 == 0 && subarea->y0 == 0 && subarea->x1 == image->w &&
                                  subarea->y1 == image->h);
  if (image != drawing.image || !whole || (l2factor && *l2factor != 0))
    return drawing.original(ctx, image, subarea, w, h, l2factor);
  fz_pixmap* tile = fz_new_pixmap(ctx, image->colorspace, image->w, image->h, nullptr, 0);
  if (image->interpolate)
    tile->flags |= FZ_PIXMAP_FLAG_INTERPOLATE;
  else
    tile->flags &= ~FZ_PIXMAP_FLAG_INTERPOLATE;
  const fz_buffer* data = drawing.buffer->buffer;
  if (DecodeInto(data->data, data->len, drawing.buffer->params.u.jpeg.color_transform, tile))
    return tile;
  fz_drop_pixmap(ctx, tile);
  return drawing.original(ctx, image, subarea, w, h, l2factor);
}

void FillImageDirect(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm,
                     float alpha, fz_color_params params) {
  const FillImage draw = gDrawFillImage.load(std::memory_order_relaxed);
  fz_compressed_buffer* buffer = fz_compressed_image_buffer(ctx, image);
  if (!buffer || buffer->params.type != FZ_IMAGE_JPEG || !buffer->buffer || !Plain(ctx, image))
    return draw(ctx, device, image, ctm, alpha, params);
  tDrawing = Drawing{image, buffer, image->get_pixmap};
  image->get_pixmap = DecodeJpeg;
  fz_try(ctx) {
    draw(ctx, device, image, ctm, alpha, params);
  }
  fz_always(ctx) {
    image->get_pixmap = tDrawing.original;
    tDrawing = Drawing{};
  }
  fz_catch(ctx) {
    fz_rethrow(ctx);
  }
}

}  // namespace

void DecodeJpegsDirectly(fz_device* drawDevice) {
  gDrawFillImage.store(drawDevice->fill_image, std::memory_order_relaxed);
  drawDevice->fill_image = FillImageDirect;
}

}  // namespace rastmond
