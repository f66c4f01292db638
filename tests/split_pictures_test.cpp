// A page drawn in band ranges by a worker (its page work run here, in process): each picture
// is decoded once for the page, not once per band, and the bands hold the pixels MuPDF draws
// for them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MakePdf.h"
#include "TestSupport.h"
#include "Worker.h"

namespace {

using rastmond::FormatSpec;
using rastmond::PageShape;
using rastmond::PageWork;
using rastmond::Reply;
using rastmond::Request;

// What a worker replied for one page: its shape and its raw bands (TIFF bands are rows).
struct Replies {
  PageShape shape{};
  bool split = false;
  int failures = 0;
  std::vector<std::vector<unsigned char>> bands;
};

bool Collect(void* user, const Reply& reply, const void* data) {
  auto& replies = *static_cast<Replies*>(user);
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (reply.kind == Reply::Shape && reply.length == sizeof(PageShape)) {
    std::memcpy(&replies.shape, data, sizeof(PageShape));
    replies.split = reply.band == 1;
  } else if (reply.kind == Reply::Band && reply.band >= 0) {
    if (replies.bands.size() <= static_cast<std::size_t>(reply.band))
      replies.bands.resize(reply.band + 1);
    replies.bands[reply.band].assign(bytes, bytes + reply.length);
  } else if (reply.kind == Reply::Failed) {
    ++replies.failures;
  }
  return true;
}

// MuPDF's own drawing of the page's bands, each band drawn from the page's display list into a
// pixmap of its own, as a worker drew them before it kept pictures.
std::vector<std::vector<unsigned char>> MuPdfBands(const std::string& pdf, int dpi, int bandRows) {
  std::vector<std::vector<unsigned char>> bands;
  fz_context* ctx = fz_new_context(nullptr, nullptr, 64u << 20);
  fz_set_warning_callback(
      ctx, [](void*, const char*) {}, nullptr);
  fz_document* volatile doc = nullptr;
  fz_page* volatile page = nullptr;
  fz_display_list* volatile list = nullptr;
  fz_try(ctx) {
    doc = &pdf_open_document(ctx, pdf.c_str())->super;
    page = fz_load_page(ctx, doc, 0);
    const fz_matrix scale = fz_scale(dpi / 72.0f, dpi / 72.0f);
    const fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), scale));
    list = fz_new_display_list_from_page(ctx, page);
    for (int top = box.y0; top < box.y1; top += bandRows) {
      const fz_irect band{box.x0, top, box.x1, std::min(top + bandRows, box.y1)};
      fz_pixmap* pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), band, nullptr, 0);
      fz_clear_pixmap_with_value(ctx, pixmap, 255);
      fz_device* device = fz_new_draw_device(ctx, fz_identity, pixmap);
      fz_run_display_list(ctx, list, device, scale, fz_rect_from_irect(band), nullptr);
      fz_close_device(ctx, device);
      fz_drop_device(ctx, device);
      bands.emplace_back(pixmap->samples, pixmap->samples + pixmap->stride * pixmap->h);
      fz_drop_pixmap(ctx, pixmap);
    }
  }
  fz_always(ctx) {
    fz_drop_display_list(ctx, list);
    fz_drop_page(ctx, page);
    fz_drop_document(ctx, doc);
  }
  fz_catch(ctx) {
    bands.clear();
  }
  fz_drop_context(ctx);
  return bands;
}

// A 1-bit image mask in the content stream, `w` x `h`, in ASCII hex: stripes and a diagonal.
std::string InlineMask(int w, int h) {
  std::string hex;
  const int rowBytes = (w + 7) / 8;
  for (int y = 0; y < h; ++y)
    for (int b = 0; b < rowBytes; ++b) {
      unsigned byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = b * 8 + bit;
        if (x < w && ((x / 3 + y / 5) % 2 || x == y)) byte |= 0x80u >> bit;
      }
      static const char kDigits[] = "0123456789ABCDEF";
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
  return "BI /W " + std::to_string(w) + " /H " + std::to_string(h) +
         " /IM true /BPC 1 /F /AHx ID " + hex + "> EI";
}

struct Case {
  const char* name;
  std::string content;  // on a 200 x 280 point page
  std::string jpeg;     // its /Im1
  int dpi;
};

TEST(SplitPage, DecodesEachPictureOncePerPageAndDrawsMuPdfsPixels) {
  const std::string photo = PhotoJpeg(400, 560, 3), gray = PhotoJpeg(1600, 2240, 1);
  const Case cases[] = {
      // A scan filling the page, enlarged.
      {"enlarged scan", "q 200 0 0 280 0 0 cm /Im1 Do Q", photo, 300},
      // Reduced by 16: 8 by the JPEG decoder and 2 by MuPDF after it.
      {"reduced scan", "q 200 0 0 280 0 0 cm /Im1 Do Q", gray, 20},
      // Turned and cut by the page's edges: parts of every shape.
      {"turned picture", "q 0 260 -190 0 220 40 cm /Im1 Do Q", photo, 150},
      // A stencil of 1-bit samples (parts cut at whole bytes), reduced by 2.
      {"image mask", "q 0.2 0.4 0.8 rg 200 0 0 280 0 0 cm " + InlineMask(257, 300) + " Q", "", 30},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = (dir.Path() / "page.pdf").string();
    ASSERT_TRUE(MakePdf(pdf, {TestPage{200, 280, c.content, c.jpeg}}));
    FormatSpec spec;
    spec.kind = FormatSpec::Tiff;
    spec.xdpi = spec.ydpi = c.dpi;
    spec.wholeBytes = 1;  // every page is cut into band ranges
    spec.bandBytes = 1;   // of the fewest rows a band may have
    Replies replies;
    const int fd = open(pdf.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct Closer {
      int fd;
      ~Closer() { close(fd); }
    } closer{fd};
    PageWork work(fd, "", spec, Collect, &replies);
    ASSERT_TRUE(work.Opened());
    Request request;
    request.page = 1;
    ASSERT_TRUE(work.Handle(request));
    ASSERT_TRUE(replies.split);
    const int rows = replies.shape.bandRows;
    const int bands = (replies.shape.height + rows - 1) / rows;
    ASSERT_GE(bands, 5);  // more than one range
    const std::size_t before = rastmond::PicturesDecoded();
    for (int first = 0; first < bands; first += 4) {
      Request range;
      range.kind = Request::Bands;
      range.page = 1;
      range.firstBand = first;
      range.lastBand = std::min(first + 3, bands - 1);
      ASSERT_TRUE(work.Handle(range));
    }
    EXPECT_EQ(rastmond::PicturesDecoded() - before, 1u) << bands << " bands";
    EXPECT_EQ(replies.failures, 0);
    EXPECT_TRUE(replies.bands == MuPdfBands(pdf, c.dpi, rows));
  }
}

}  // namespace
