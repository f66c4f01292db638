// Pictures as the workers draw them.
//
// JPEG pictures decoded by libjpeg straight into the picture's pixmap. MuPDF reads a JPEG
// through its stream filters, which copy every scanline byte by byte through two buffers; on a
// page of scanned photographs that copying costs as much as decoding. Where MuPDF would decode
// the whole picture at full size, the worker does the same decoding (the same libjpeg, with
// MuPDF's own colour transform rules) without the copies, so the pixels are the same; any other
// case, and any picture that libjpeg has anything to say about, goes MuPDF's own way.
//
// The pictures of a page drawn in pieces, decoded once. For each piece MuPDF asks a picture
// for the part the piece shows (fz_get_pixmap_from_image with a subarea), and a JPEG, Flate,
// fax or JBIG2 picture decodes that part from its first row down; its store (a few tens of MB)
// keeps no large picture from one piece to the next. So a scanned page cut into 55 bands
// decoded its picture 55 times, on average half of it each time. Here the first piece decodes
// the whole picture, the page keeps it, and every piece is given the part that MuPDF would have
// decoded, cut from the kept picture. Decoding is row by row and the cut follows MuPDF's own
// alignment of parts (whole bytes, and whole blocks of a reduction), so the pixels are those
// MuPDF decodes for the part.
//
// Only the decoding is replaced: the decoded pixels keep the picture's colour space, and MuPDF
// converts them (through its colour management, for ICC-based and CMYK pictures alike) as it
// draws. Both replacements rest on the internals of one MuPDF release (fz_image's get_pixmap,
// the compressed buffer, the draw device's image functions); with any other release MuPDF
// draws every picture itself.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "JpegErrors.h"
#include "Worker.h"

namespace rastmond {

namespace {

constexpr bool kWrittenForThisMuPdf =
    FZ_VERSION_MAJOR == 1 && FZ_VERSION_MINOR == 21 && FZ_VERSION_PATCH == 1;

using FillImage = void (*)(fz_context*, fz_device*, fz_image*, fz_matrix, float, fz_color_params);
using FillImageMask = void (*)(fz_context*, fz_device*, fz_image*, fz_matrix, fz_colorspace*,
                               const float*, float, fz_color_params);
using ClipImageMask = void (*)(fz_context*, fz_device*, fz_image*, fz_matrix, fz_rect);

// The draw device's own functions (the same for every draw device).
std::atomic<FillImage> gFillImage{nullptr};
std::atomic<FillImageMask> gFillImageMask{nullptr};
std::atomic<ClipImageMask> gClipImageMask{nullptr};

std::atomic<std::size_t> gDecoded{0};

// The hooked device on this thread, and the page it draws in pieces (nullptr: drawn whole).
thread_local fz_device* tDevice = nullptr;
thread_local PagePictures* tPictures = nullptr;

// The picture being drawn.
struct Drawing {
  fz_image* image = nullptr;
  fz_image_get_pixmap_fn* original = nullptr;
  fz_compressed_buffer* jpeg = nullptr;  // decoded directly when whole
  PagePictures* pictures = nullptr;      // kept for the page
  int type = FZ_IMAGE_UNKNOWN;           // its compression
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

bool IsWhole(const fz_irect* area, const fz_image* image) {
  return !area || (area->x0 == 0 && area->y0 == 0 && area->x1 == image->w && area->y1 == image->h);
}

// The picture decoded as the caller asks: by libjpeg when it is a plain JPEG wanted whole at
// full size, by MuPDF otherwise.
fz_pixmap* Decode(fz_context* ctx, const Drawing& drawing, fz_irect* subarea, int w, int h,
                  int* l2factor) {
  gDecoded.fetch_add(1, std::memory_order_relaxed);
  fz_image* image = drawing.image;
  if (!drawing.jpeg || !IsWhole(subarea, image) || (l2factor && *l2factor != 0))
    return drawing.original(ctx, image, subarea, w, h, l2factor);
  fz_pixmap* tile = fz_new_pixmap(ctx, image->colorspace, image->w, image->h, nullptr, 0);
  if (image->interpolate)
    tile->flags |= FZ_PIXMAP_FLAG_INTERPOLATE;
  else
    tile->flags &= ~FZ_PIXMAP_FLAG_INTERPOLATE;
  const fz_buffer* data = drawing.jpeg->buffer;
  if (DecodeInto(data->data, data->len, drawing.jpeg->params.u.jpeg.color_transform, tile))
    return tile;
  fz_drop_pixmap(ctx, tile);
  return drawing.original(ctx, image, subarea, w, h, l2factor);
}

// Kinds that MuPDF decodes whole whatever part is asked for (they set the part to the whole
// picture and leave any reduction to their caller); the others it reads as a stream of rows.
bool DecodedWhole(int type) {
  switch (type) {
    case FZ_IMAGE_PNG:
    case FZ_IMAGE_GIF:
    case FZ_IMAGE_BMP:
    case FZ_IMAGE_TIFF:
    case FZ_IMAGE_PNM:
    case FZ_IMAGE_JXR:
    case FZ_IMAGE_JPX:
      return true;
    default:
      return false;
  }
}

// Whether a picture can be kept for its page: a compressed picture (`buffer`) that MuPDF would
// cache, without a matte (whose decoding reads its mask's pixels for the same part).
bool Keepable(const fz_image* image, const fz_compressed_buffer* buffer) {
  return buffer && !image->scalable && !image->decoded && !(image->use_colorkey && image->mask);
}

// The reduction (a power of two) that MuPDF's decoding applies itself when asked for
// `l2factor`; its caller applies the rest to the decoded pixmap. A JPEG decoder reduces by up
// to 8, a stream of rows by any factor except when it holds palette indices, and a kind
// decoded whole not at all.
int ReducedByDecoding(fz_context* ctx, const fz_image* image, int type, int l2factor) {
  if (DecodedWhole(type)) return 0;
  const int native = type == FZ_IMAGE_JPEG ? std::min(l2factor, 3) : 0;
  return image->colorspace && fz_colorspace_is_indexed(ctx, image->colorspace) ? native : l2factor;
}

// The bytes the picture takes decoded at a reduction by 2^l2factor: its colour channels (its
// palette's, for palette indices) and an alpha channel for a mask or a colour key.
std::size_t DecodedBytes(fz_context* ctx, const fz_image* image, int l2factor) {
  const int f = 1 << l2factor;
  fz_colorspace* space = image->colorspace;
  int n = 0;
  if (space && fz_colorspace_is_indexed(ctx, space))
    n = fz_colorspace_n(ctx, space->u.indexed.base);
  else if (space)
    n = fz_colorspace_n(ctx, space);
  if (!space || image->use_colorkey) n += 1;
  const std::size_t w = (static_cast<std::size_t>(image->w) + f - 1) >> l2factor;
  const std::size_t h = (static_cast<std::size_t>(image->h) + f - 1) >> l2factor;
  return w * h * static_cast<std::size_t>(std::max<int>(n, image->n));
}

// The reduction the kept picture holds now: a picture handed out whole before it was reduced
// as far as asked has been reduced in place by MuPDF since.
int Reduced(const PagePictures::Kept& kept) {
  const int left = kept.l2factor - kept.reduced;
  if (left == 0) return kept.l2factor;
  const int f = 1 << left;
  const bool since =
      kept.tile->w == (kept.width + f - 1) >> left && kept.tile->h == (kept.height + f - 1) >> left;
  return since ? kept.l2factor : kept.reduced;
}

// Part `area` of the kept picture (which holds a reduction by 2^reduced), as MuPDF decodes a
// part: MuPDF aligns `area` to whole bytes and to the blocks of the whole reduction
// (fz_get_pixmap_from_image), and its decoding gives the part's rows and columns of the
// picture as a whole decoding does. nullptr when the kept picture cannot give it.
fz_pixmap* Part(fz_context* ctx, const PagePictures::Kept& kept, const fz_irect& area,
                int reduced) {
  const fz_pixmap* tile = kept.tile;
  const int f = 1 << kept.l2factor, g = 1 << reduced;
  if (area.x0 < 0 || area.y0 < 0 || area.x0 % f || area.y0 % f || area.x1 <= area.x0 ||
      area.y1 <= area.y0 || area.x1 > kept.image->w || area.y1 > kept.image->h)
    return nullptr;
  const int x = area.x0 >> reduced, y = area.y0 >> reduced;
  const int w = (area.x1 - area.x0 + g - 1) >> reduced;
  const int h = (area.y1 - area.y0 + g - 1) >> reduced;
  if (x + w > tile->w || y + h > tile->h) return nullptr;
  fz_pixmap* part = fz_new_pixmap(ctx, tile->colorspace, w, h, tile->seps, tile->alpha);
  part->flags =
      (part->flags & ~FZ_PIXMAP_FLAG_INTERPOLATE) | (tile->flags & FZ_PIXMAP_FLAG_INTERPOLATE);
  part->xres = tile->xres;
  part->yres = tile->yres;
  const std::size_t row = static_cast<std::size_t>(w) * tile->n;
  for (int r = 0; r < h; ++r)
    std::memcpy(part->samples + static_cast<std::ptrdiff_t>(r) * part->stride,
                tile->samples + static_cast<std::ptrdiff_t>(y + r) * tile->stride +
                    static_cast<std::ptrdiff_t>(x) * tile->n,
                row);
  return part;
}

// What the kept picture gives for the caller's request, decoding and keeping it first if the
// page's budget allows; nullptr when MuPDF is to decode the request itself. The answer is the
// one MuPDF's get_pixmap gives: the pixmap, the part it covers in `subarea` and the reduction
// left to the caller in `l2factor`.
fz_pixmap* FromKept(fz_context* ctx, const Drawing& drawing, fz_irect* subarea, int w, int h,
                    int* l2factor) {
  fz_image* image = drawing.image;
  PagePictures& pictures = *drawing.pictures;
  const int l2 = l2factor ? *l2factor : 0;
  const fz_irect all{0, 0, image->w, image->h};
  auto kept = std::find_if(pictures.kept.begin(), pictures.kept.end(),
                           [&](const auto& k) { return k.image == image && k.l2factor == l2; });
  if (kept == pictures.kept.end()) {
    const int reduced = ReducedByDecoding(ctx, image, drawing.type, l2);
    const std::size_t bytes = DecodedBytes(ctx, image, reduced);
    if (bytes > pictures.budget - std::min(pictures.bytes, pictures.budget)) return nullptr;
    fz_irect whole = all;
    int left = l2;
    fz_pixmap* tile = Decode(ctx, drawing, &whole, w, h, &left);
    try {
      kept = pictures.kept.insert(pictures.kept.end(),
                                  PagePictures::Kept{image, l2, l2 - left, tile->w, tile->h, tile});
    } catch (const std::exception&) {
      // Not kept: the whole picture is an answer too.
      if (subarea) *subarea = all;
      if (l2factor) *l2factor = left;
      return tile;
    }
    fz_keep_image(ctx, image);
    pictures.bytes += static_cast<std::size_t>(tile->stride) * tile->h;
  }
  const int reduced = Reduced(*kept);
  // A kind decoded whole is answered whole, as MuPDF answers.
  if (DecodedWhole(drawing.type) || (reduced == l2 && IsWhole(subarea, image))) {
    if (subarea) *subarea = all;
    if (l2factor) *l2factor = l2 - reduced;
    return fz_keep_pixmap(ctx, kept->tile);
  }
  // Anything else as a part of its own, so that the kept picture is never reduced in place.
  fz_pixmap* part = Part(ctx, *kept, subarea ? *subarea : all, reduced);
  if (part && l2factor) *l2factor = l2 - reduced;
  return part;
}

// The picture's get_pixmap while it is drawn.
fz_pixmap* GetPixmap(fz_context* ctx, fz_image* image, fz_irect* subarea, int w, int h,
                     int* l2factor) {
  const Drawing drawing = tDrawing;
  if (image != drawing.image) return drawing.original(ctx, image, subarea, w, h, l2factor);
  if (drawing.pictures)
    if (fz_pixmap* tile = FromKept(ctx, drawing, subarea, w, h, l2factor)) return tile;
  return Decode(ctx, drawing, subarea, w, h, l2factor);
}

// Runs `draw` (the draw device drawing `image`) with the picture's pixmaps fetched by
// GetPixmap; `direct` where a plain JPEG may be decoded directly.
template <typename Draw>
void Drawn(fz_context* ctx, fz_device* device, fz_image* image, bool direct, const Draw& draw) {
  // Known by its get_pixmap: only while that is MuPDF's own.
  fz_compressed_buffer* buffer = fz_compressed_image_buffer(ctx, image);
  Drawing drawing{image, image->get_pixmap};
  if (buffer) drawing.type = buffer->params.type;
  if (direct && buffer && Plain(ctx, image) && buffer->params.type == FZ_IMAGE_JPEG &&
      buffer->buffer)
    drawing.jpeg = buffer;
  if (device == tDevice && tPictures && Keepable(image, buffer)) drawing.pictures = tPictures;
  if ((!drawing.jpeg && !drawing.pictures) || image->get_pixmap == GetPixmap) return draw();
  const Drawing outer = tDrawing;
  tDrawing = drawing;
  image->get_pixmap = GetPixmap;
  fz_try(ctx) {
    draw();
  }
  fz_always(ctx) {
    image->get_pixmap = drawing.original;
    tDrawing = outer;
  }
  fz_catch(ctx) {
    fz_rethrow(ctx);
  }
}

void FillImageHooked(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm,
                     float alpha, fz_color_params params) {
  Drawn(ctx, device, image, true, [&] {
    gFillImage.load(std::memory_order_relaxed)(ctx, device, image, ctm, alpha, params);
  });
}

void FillImageMaskHooked(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm,
                         fz_colorspace* space, const float* color, float alpha,
                         fz_color_params params) {
  Drawn(ctx, device, image, false, [&] {
    gFillImageMask.load(std::memory_order_relaxed)(ctx, device, image, ctm, space, color, alpha,
                                                   params);
  });
}

void ClipImageMaskHooked(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm,
                         fz_rect scissor) {
  Drawn(ctx, device, image, false,
        [&] { gClipImageMask.load(std::memory_order_relaxed)(ctx, device, image, ctm, scissor); });
}

}  // namespace

void PagePictures::Release(fz_context* ctx) {
  for (const Kept& k : kept) {
    fz_drop_pixmap(ctx, k.tile);
    fz_drop_image(ctx, k.image);
  }
  kept.clear();
  bytes = 0;
}

void HookPictures(fz_device* drawDevice, PagePictures* pictures) {
  // MuPDF refuses a context whose headers are not its own, so the version compiled against is
  // the version running.
  if constexpr (!kWrittenForThisMuPdf) return;
  gFillImage.store(drawDevice->fill_image, std::memory_order_relaxed);
  gFillImageMask.store(drawDevice->fill_image_mask, std::memory_order_relaxed);
  gClipImageMask.store(drawDevice->clip_image_mask, std::memory_order_relaxed);
  drawDevice->fill_image = FillImageHooked;
  drawDevice->fill_image_mask = FillImageMaskHooked;
  drawDevice->clip_image_mask = ClipImageMaskHooked;
  tDevice = drawDevice;
  tPictures = pictures;
}

std::size_t PicturesDecoded() {
  return gDecoded.load(std::memory_order_relaxed);
}

}  // namespace rastmond
