// The engine's page workers: separate processes (rastmond-worker) that open the document
// themselves and interpret, render and encode the pages they are given. They share nothing
// with the program that calls the engine, so a page that crashes, runs away with memory or
// never ends costs only its worker. This header holds what both sides agree on: the format
// of a call, the messages on the two pipes, and the worker's own page work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine.h"
#include "ImageEncoders.h"
#include "JpegEncoder.h"

namespace rastmond {

// What a call renders, in a form that crosses the pipe.
struct FormatSpec {
  enum Kind : int32_t { Jpeg, Png, Gif, Bmp, Pcx, Tga, Tiff, Text, Rtf };
  int32_t kind = Jpeg;
  int32_t quality = 75;     // JPEG
  int32_t gray = 0;         // JPEG and TIFF: 1 renders one gray channel
  int32_t compression = 1;  // TIFF
  int32_t xdpi = 72, ydpi = 72;
  int64_t bandBytes = 0;   // 0: the default
  int64_t wholeBytes = 0;  // the largest raster a worker renders in one piece; 0: the default
  // A size in pixels instead of the dpi, the aspect kept (0: unused): the page's longer side,
  // or the box the page fits in.
  int32_t longSide = 0, fitWidth = 0, fitHeight = 0;
  int32_t log = 0;  // 1: MuPDF's warnings and errors on each page come back in a Log reply
};

// Why a worker could not do a page: the data of a Failed reply is this code (int32_t) and
// then MuPDF's message, if any.
enum class PageFault : int32_t { Damaged = 1, TooLarge = 2, Encoding = 3 };

// The image format of a spec; `storage` keeps its options alive.
struct FormatStorage {
  JpegOptions jpeg{75};
  TiffOptions tiff{1};
};
ImageFormat FormatOf(const FormatSpec& spec, FormatStorage& storage);

// The first words of a worker's first reply (Hello) and of every Open: the two sides of a
// call are always the same build's, and a worker that is not is never talked to.
inline constexpr uint32_t kProtocolMagic = 0x574D5352;  // "RSMW"
inline constexpr uint32_t kProtocolVersion = 2;
struct Greeting {
  uint32_t magic = kProtocolMagic;
  uint32_t version = kProtocolVersion;
  bool operator==(const Greeting&) const = default;
};

// A request to a worker (host -> worker). Open carries a Greeting, a FormatSpec and the
// document's password (`firstBand` bytes) right behind it, and the document itself as an open
// descriptor passed along with its first byte; the page requests after it are for that
// document and format. Close drops the document, and the worker waits for the next Open.
struct Request {
  enum Kind : int32_t { Page, Bands, Text, Open, Close, Probe };
  int32_t kind = Page;
  int32_t page = 0;
  int32_t tag = 0;  // echoed in the replies
  // Bands: the range [firstBand, lastBand] of a page too large to render whole in one worker.
  int32_t firstBand = 0, lastBand = 0;
};

// A reply from a worker (worker -> host), followed by `length` bytes. The program checks every
// reply against what it asked for: the worker is the process that reads hostile documents.
struct Reply {
  enum Kind : int32_t {
    Shape,   // a PageShape; `band` is 1 when the page is to be split among workers
    Band,    // an encoded band (`band`)
    Failed,  // the page cannot be rendered (skipped)
    Done,    // the request is complete
    Chars,   // the page's text (plain or RTF), whole
    Hello,   // the worker's first reply: a Greeting
    Log,     // MuPDF's warnings and errors on the page, when the call keeps a log
  };
  int32_t kind = Done;
  int32_t page = 0;
  int32_t tag = 0;  // the request's
  int32_t band = 0;
  uint32_t length = 0;
};

// The worker's exit status when it cannot shut itself in its sandbox: it never runs without.
inline constexpr int kExitNoSandbox = 6;

// The channels' descriptors in the worker: requests come on a local socket (which can carry
// descriptors), replies go out on a pipe.
inline constexpr int kRequestFd = 3, kReplyFd = 4;

// The longest password an Open may carry, and the longest reply any worker may send (a band of
// the widest page, a page's text).
inline constexpr int32_t kMaxPasswordBytes = 1 << 16;
inline constexpr uint32_t kMaxReplyBytes = 64u << 20;

// The raster a worker renders whole; a larger page is cut into band ranges that every worker
// shares.
inline constexpr std::size_t kWholePageBytes = 64u << 20;

// The most a worker keeps of the decoded pictures of a page it draws in pieces.
inline constexpr std::size_t kPagePictureBytes = std::size_t{1} << 30;

// The decoded pictures of a page that is drawn in pieces (its bands), kept while the page is
// in hand. MuPDF decodes, for each piece, the part of a picture that the piece shows, and most
// pictures (JPEG, Flate, fax, JBIG2) only from their top row down, so without them a large
// scanned page would decode its picture again for every band. With them each picture is
// decoded whole once for the page (up to `budget` bytes in all; a picture beyond it is left to
// MuPDF) and each piece gets the part MuPDF would have decoded, cut from it: the same pixels.
struct PagePictures {
  struct Kept {
    fz_image* image;
    int l2factor;       // the reduction (a power of two) it was decoded for
    int reduced;        // the reduction its decoding applied; MuPDF applies the rest
    int width, height;  // as decoded
    fz_pixmap* tile;
  };
  std::size_t budget = kPagePictureBytes;
  std::size_t bytes = 0;
  std::vector<Kept> kept;
  // Drops the pictures, when the page is dropped.
  void Release(fz_context* ctx);
};

// Hooks the picture drawing of `drawDevice`: JPEG pictures that MuPDF would decode whole are
// decoded by libjpeg straight into their pixmaps (the same pixels without MuPDF's copying of
// every scanline), and with `pictures` (a page drawn in pieces) every picture is decoded once
// for the page. Only one hooked device draws at a time on a thread. Under a MuPDF release other
// than the one this was written for, nothing is hooked.
void HookPictures(fz_device* drawDevice, PagePictures* pictures);

// How many pictures the hooked devices of this process have decoded.
std::size_t PicturesDecoded();

// From now on this process (single-threaded: a worker) remembers the colour each picture
// colour converts to, per colour transform, instead of converting every pixel anew.
void RememberColours();

// Everything a worker does for one request, with a reply sink; used by the worker program and
// by the fuzz target in process. Returns false when the worker cannot go on.
class PageWork {
 public:
  using Sink = bool (*)(void* user, const Reply& reply, const void* data);
  // Reads the document through `documentFd`, which stays the caller's.
  PageWork(int documentFd, const char* password, const FormatSpec& spec, Sink sink, void* user);
  ~PageWork();
  PageWork(const PageWork&) = delete;
  PageWork& operator=(const PageWork&) = delete;
  bool Opened() const { return FDocument != nullptr; }
  bool Handle(const Request& request);

 private:
  struct Recorded;
  bool Send(Reply::Kind kind, int page, int band, const void* data, std::size_t length);
  void Drop();
  bool Fail(int page, int band, PageFault fault);
  bool Load(int page, PageFault& fault);
  bool Record();
  fz_pixmap* Draw(const fz_irect& box, PagePictures* pictures);
  bool SendBands(fz_pixmap* pixmap, int top, int first, int last);
  bool RenderWhole();
  bool RenderBands(int first, int last);
  bool PageText(int page);
  int32_t FTag = 0;  // of the request in hand
  std::string FLog;  // MuPDF's messages on the request in hand, when the call keeps a log

  fz_context* FCtx = nullptr;
  fz_document* FDocument = nullptr;
  FormatSpec FSpec;
  FormatStorage FStorage;
  ImageFormat FFormat;
  Sink FSink;
  void* FUser;
  Recorded* FPage = nullptr;  // the last page recorded
};

}  // namespace rastmond
