// A worker's page work: the document opened in the worker's own context, a page recorded once
// and rendered band by band (so memory stays bounded on any page size), each band encoded and
// sent on as soon as it is done; or the page's text.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Worker.h"

namespace rastmond {

namespace {

// The worker's caches; a worker serves one document and renders one page at a time.
constexpr std::size_t kStoreBytes = 64u << 20;
constexpr std::size_t kDefaultBandBytes = 8u << 20;
constexpr int kMaxBandRows = 256;

void Quiet(void*, const char*) {}

// Keeps MuPDF's messages for the call's log, a few kilobytes a request at most.
void Keep(void* log, const char* message) {
  auto& text = *static_cast<std::string*>(log);
  if (text.size() < 4096) text.append(message).append("\n");
}

// The page's blocks of text, each a list of lines in reading order.
using Blocks = std::vector<std::vector<std::string>>;

std::string PlainPage(const Blocks& blocks) {
  std::string out;
  for (const auto& lines : blocks) {
    for (const std::string& line : lines) out += line + "\n";
    out += "\n";
  }
  return out;
}

// RTF text: the control characters escaped, everything beyond ASCII as \uN? (UTF-16 units).
std::string RtfEscape(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    int rune = 0;
    i += fz_chartorune(&rune, utf8.c_str() + i);
    if (rune == '\\' || rune == '{' || rune == '}') {
      out += '\\';
      out += static_cast<char>(rune);
    } else if (rune == '\t') {
      out += "\\tab ";
    } else if (rune >= 0x20 && rune < 0x80) {
      out += static_cast<char>(rune);
    } else if (rune >= 0x80) {
      const auto unit = [&out](int u) {
        out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?";
      };
      if (rune >= 0x10000) {
        unit(0xD800 + ((rune - 0x10000) >> 10));
        unit(0xDC00 + ((rune - 0x10000) & 0x3FF));
      } else {
        unit(rune);
      }
    }
  }
  return out;
}

std::string RtfPage(const Blocks& blocks) {
  std::string out;
  for (const auto& lines : blocks) {
    out += "{\\pard ";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) out += ' ';
      out += RtfEscape(lines[i]);
    }
    out += "\\par}\n";
  }
  return out;
}

}  // namespace

struct PageWork::Recorded {
  int page = 0;
  fz_page* loaded = nullptr;        // while the page is in hand
  fz_display_list* list = nullptr;  // recorded when the page is rendered in band ranges
  fz_matrix scale = fz_identity;    // page space to pixels
  fz_irect box{};
  PageShape shape{};
  int bands = 0;
  bool whole = false;  // small enough to render in one piece
  std::unique_ptr<PageEncoder> encoder;
  PagePictures pictures;  // when drawn in bands: its pictures, each decoded once
};

PageWork::PageWork(int documentFd, const char* password, const FormatSpec& spec, Sink sink,
                   void* user)
    : FSpec(spec), FFormat(FormatOf(spec, FStorage)), FSink(sink), FUser(user) {
  FCtx = fz_new_context(nullptr, nullptr, kStoreBytes);
  if (!FCtx) return;
  fz_set_error_callback(FCtx, FSpec.log ? Keep : Quiet, &FLog);
  fz_set_warning_callback(FCtx, FSpec.log ? Keep : Quiet, &FLog);
  fz_document* volatile document = nullptr;
  fz_try(FCtx) {
    document = &OpenPdf(FCtx, documentFd)->super;
    if (password && *password && fz_needs_password(FCtx, document))
      fz_authenticate_password(FCtx, document, password);
  }
  fz_catch(FCtx) {
    document = nullptr;
  }
  FDocument = document;
}

PageWork::~PageWork() {
  if (!FCtx) return;
  Drop();
  fz_drop_document(FCtx, FDocument);
  fz_drop_context(FCtx);
}

bool PageWork::Send(Reply::Kind kind, int page, int band, const void* data, std::size_t length) {
  Reply reply;
  reply.kind = kind;
  reply.page = page;
  reply.tag = FTag;
  reply.band = band;
  reply.length = static_cast<uint32_t>(length);
  return FSink(FUser, reply, data);
}

void PageWork::Drop() {
  if (!FPage) return;
  FPage->pictures.Release(FCtx);
  fz_drop_display_list(FCtx, FPage->list);
  fz_drop_page(FCtx, FPage->loaded);
  delete FPage;
  FPage = nullptr;
}

// Tells the program why the page cannot be done, with MuPDF's message when it has one.
bool PageWork::Fail(int page, int band, PageFault fault) {
  std::string why(reinterpret_cast<const char*>(&fault), sizeof fault);
  if (fault == PageFault::Damaged) why += fz_caught_message(FCtx);
  return Send(Reply::Failed, page, band, why.data(), std::min<std::size_t>(why.size(), 512));
}

namespace {

// Page space to pixels: the call's dpi, or the zoom that gives the page the pixel size asked
// for (the same zoom both ways, so the aspect is kept).
fz_matrix ScaleOf(const FormatSpec& spec, const fz_rect& page) {
  const double width = static_cast<double>(page.x1) - page.x0;
  const double height = static_cast<double>(page.y1) - page.y0;
  double zoom = 0;
  if (spec.longSide > 0 && width > 0 && height > 0)
    zoom = spec.longSide / std::max(width, height);
  else if (spec.fitWidth > 0 && spec.fitHeight > 0 && width > 0 && height > 0)
    zoom = std::min(spec.fitWidth / width, spec.fitHeight / height);
  if (zoom > 0 && zoom < 1e6) return fz_scale(static_cast<float>(zoom), static_cast<float>(zoom));
  return fz_scale(spec.xdpi / 72.0f, spec.ydpi / 72.0f);
}

}  // namespace

// Loads the page and works out its shape and bands; the last page loaded is kept, so that
// the band ranges of a large page given to this worker are recorded once.
bool PageWork::Load(int page, PageFault& fault) {
  fault = PageFault::Damaged;
  if (FPage && FPage->page == page) return FPage->loaded != nullptr;
  Drop();
  FPage = new Recorded;
  FPage->page = page;
  fz_page* volatile loaded = nullptr;
  fz_rect bounds{};
  fz_try(FCtx) {
    loaded = fz_load_page(FCtx, FDocument, page - 1);
    const fz_rect own = fz_bound_page(FCtx, loaded);
    FPage->scale = ScaleOf(FSpec, own);
    bounds = fz_transform_rect(own, FPage->scale);
  }
  fz_catch(FCtx) {
    fz_drop_page(FCtx, loaded);
    loaded = nullptr;
  }
  if (!loaded) return false;
  // Sizes in 64 bits: a page's box can lie anywhere in the float range.
  const double width = static_cast<double>(bounds.x1) - bounds.x0;
  const double height = static_cast<double>(bounds.y1) - bounds.y0;
  fault = width >= 0.5 && height >= 0.5 ? PageFault::TooLarge : PageFault::Damaged;
  if (!(width >= 0.5 && height >= 0.5 && width <= FFormat.maxDimension + 1.0 &&
        height <= FFormat.maxDimension + 1.0)) {
    fz_drop_page(FCtx, loaded);
    return false;
  }
  const fz_irect box = fz_round_rect(bounds);
  const int w = box.x1 - box.x0, h = box.y1 - box.y0;
  if (w <= 0 || h <= 0 || w > FFormat.maxDimension || h > FFormat.maxDimension) {
    fz_drop_page(FCtx, loaded);
    return false;
  }
  FPage->loaded = loaded;
  FPage->box = box;
  fault = PageFault::Damaged;
  int channels = FFormat.gray ? 1 : 3;
  if (FFormat.pageIsGray) {
    if (!Record()) return false;
    if (FFormat.pageIsGray(FCtx, FPage->list)) channels = 1;
  }
  // The cut depends on the page alone, never on the number of workers, so that the output is
  // the same on every machine.
  const std::size_t budget = FSpec.bandBytes > 0 ? FSpec.bandBytes : kDefaultBandBytes;
  const std::size_t rowBytes = static_cast<std::size_t>(w) * channels;
  int rows = static_cast<int>(std::clamp<std::size_t>(budget / rowBytes, 1, h));
  rows = std::min(rows, kMaxBandRows);
  rows = std::max(FFormat.bandAlign, rows / FFormat.bandAlign * FFormat.bandAlign);
  rows = std::min(rows, h);
  // The dpi the headers record: the call's, or the one the pixel size works out to.
  const int xdpi = static_cast<int>(std::lround(FPage->scale.a * 72.0));
  const int ydpi = static_cast<int>(std::lround(FPage->scale.d * 72.0));
  FPage->shape = PageShape{w, h, channels, std::max(xdpi, 1), std::max(ydpi, 1), rows};
  FPage->bands = (h + rows - 1) / rows;
  FPage->whole = rowBytes * h <= (FSpec.wholeBytes > 0 ? static_cast<std::size_t>(FSpec.wholeBytes)
                                                       : kWholePageBytes);
  FPage->encoder = FFormat.makeEncoder(FPage->shape, FFormat.options);
  return true;
}

// The page's display list, recorded once.
bool PageWork::Record() {
  if (FPage->list) return true;
  fz_display_list* volatile list = nullptr;
  fz_try(FCtx) {
    list = fz_new_display_list_from_page(FCtx, FPage->loaded);
  }
  fz_catch(FCtx) {
    list = nullptr;
  }
  FPage->list = list;
  return list != nullptr;
}

// Draws `box` of the page into a new pixmap, with the page's `pictures` when it is drawn in
// pieces; nullptr when MuPDF fails.
fz_pixmap* PageWork::Draw(const fz_irect& box, PagePictures* pictures) {
  Recorded& page = *FPage;
  fz_colorspace* space = page.shape.channels == 1 ? fz_device_gray(FCtx) : fz_device_rgb(FCtx);
  fz_pixmap* volatile pixmap = nullptr;
  fz_device* volatile device = nullptr;
  fz_try(FCtx) {
    pixmap = fz_new_pixmap_with_bbox(FCtx, space, box, nullptr, 0);
    fz_clear_pixmap_with_value(FCtx, pixmap, 255);
    device = fz_new_draw_device(FCtx, fz_identity, pixmap);
    HookPictures(device, pictures);
    if (page.list)
      fz_run_display_list(FCtx, page.list, device, page.scale, fz_rect_from_irect(box), nullptr);
    else
      fz_run_page(FCtx, page.loaded, device, page.scale, nullptr);
    fz_close_device(FCtx, device);
  }
  fz_always(FCtx) {
    fz_drop_device(FCtx, device);
  }
  fz_catch(FCtx) {
    fz_drop_pixmap(FCtx, pixmap);
    pixmap = nullptr;
  }
  return pixmap;
}

// Encodes rows of `pixmap` (whose first row is page row `top`) as bands first..last.
bool PageWork::SendBands(fz_pixmap* pixmap, int top, int first, int last) {
  Recorded& page = *FPage;
  for (int band = first; band <= last; ++band) {
    const int y = band * page.shape.bandRows;
    const int rows = std::min(page.shape.bandRows, page.shape.height - y);
    std::string chunk;
    const unsigned char* samples =
        pixmap->samples + static_cast<std::ptrdiff_t>(y - top) * pixmap->stride;
    if (!page.encoder->EncodeBand(band, samples, pixmap->stride, rows, chunk))
      return Fail(page.page, band, PageFault::Encoding);
    if (!Send(Reply::Band, page.page, band, chunk.data(), chunk.size())) return false;
  }
  return true;
}

// The whole page in one piece: its images and glyphs are decoded once, and the pixels are
// MuPDF's own drawing of the page.
bool PageWork::RenderWhole() {
  fz_pixmap* pixmap = Draw(FPage->box, nullptr);
  if (!pixmap) return Fail(FPage->page, 0, PageFault::Damaged);
  const bool alive = SendBands(pixmap, 0, 0, FPage->bands - 1);
  fz_drop_pixmap(FCtx, pixmap);
  return alive;
}

// Bands first..last of a large page, each drawn from the page's display list; the page's
// pictures are decoded by the first band that shows them and kept until the page is dropped.
bool PageWork::RenderBands(int first, int last) {
  Recorded& page = *FPage;
  if (!Record()) return Fail(page.page, first, PageFault::Damaged);
  for (int band = std::max(first, 0); band <= std::min(last, page.bands - 1); ++band) {
    const int top = band * page.shape.bandRows;
    const fz_irect box{page.box.x0, page.box.y0 + top, page.box.x1,
                       std::min(page.box.y0 + top + page.shape.bandRows, page.box.y1)};
    fz_pixmap* pixmap = Draw(box, &page.pictures);
    if (!pixmap) return Fail(page.page, band, PageFault::Damaged);
    const bool alive = SendBands(pixmap, top, band, band);
    fz_drop_pixmap(FCtx, pixmap);
    if (!alive) return false;
  }
  return true;
}

bool PageWork::PageText(int page) {
  Blocks blocks;
  fz_page* volatile loaded = nullptr;
  fz_stext_page* volatile text = nullptr;
  bool ok = true;
  fz_try(FCtx) {
    loaded = fz_load_page(FCtx, FDocument, page - 1);
    fz_stext_options options{};
    text = fz_new_stext_page_from_page(FCtx, loaded, &options);
  }
  fz_always(FCtx) {
    fz_drop_page(FCtx, loaded);
  }
  fz_catch(FCtx) {
    ok = false;
  }
  if (!ok) return Fail(page, 0, PageFault::Damaged);
  // Read outside fz_try: nothing below throws into MuPDF's frames.
  for (fz_stext_block* block = text->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    std::vector<std::string> lines;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      std::string out;
      for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
        char utf8[8];
        out.append(utf8, fz_runetochar(utf8, ch->c));
      }
      lines.push_back(std::move(out));
    }
    blocks.push_back(std::move(lines));
  }
  fz_drop_stext_page(FCtx, text);
  const std::string out = FSpec.kind == FormatSpec::Rtf ? RtfPage(blocks) : PlainPage(blocks);
  if (out.size() > kMaxReplyBytes) return Fail(page, 0, PageFault::TooLarge);
  return Send(Reply::Chars, page, 0, out.data(), out.size());
}

bool PageWork::Handle(const Request& request) {
  if (!FDocument) return false;
  const int page = request.page;
  FTag = request.tag;
  FLog.clear();
  bool alive = true;
  PageFault fault{};
  if (page < 1) {
    alive = Fail(page, 0, PageFault::Damaged);
  } else if (request.kind == Request::Text) {
    alive = PageText(page);
  } else if (!Load(page, fault)) {
    alive = Fail(page, 0, fault);
  } else if (request.kind == Request::Page) {
    const bool split = !FPage->whole;
    alive = Send(Reply::Shape, page, split ? 1 : 0, &FPage->shape, sizeof FPage->shape);
    if (alive && !split) alive = RenderWhole();
  } else {
    alive = RenderBands(request.firstBand, request.lastBand);
  }
  if (alive && !FLog.empty()) alive = Send(Reply::Log, page, 0, FLog.data(), FLog.size());
  return alive && Send(Reply::Done, page, 0, nullptr, 0);
}

}  // namespace rastmond
