/* Rastmond: the PDF engine. Opens PDF documents, counts their pages and renders page ranges
 * into image files. Texts are NUL-terminated 8-bit texts in the locale's encoding (UTF-8).
 *
 * Handles are small positive integers; every call refuses anything that is not an open
 * handle. A handle serves one call at a time (ClosePDF aside). Results: 0 or more = done; -1
 * internal error (also: a page could not be rendered or written, the others were), -2 the document
 * needs a password, -3 the document forbids copying (text output only), -4 the callback asked to
 * stop.
 *
 * The calling program only reads a document's cross-reference table and page tree (OpenPDF,
 * GetPageCount, ClosePDF). Every call that interprets page content runs its pages in worker
 * processes (rastmond-worker, beside this library, one per core), which share nothing with
 * the program: a page that crashes, runs out of memory or runs longer than its time limit
 * (60 s) costs only its worker, and the call goes on with the other pages and returns -1.
 *
 * Page images are written into `folder` as base + "-" + page number + extension, the number
 * zero-padded to the digit count of the document's page count (report-01.jpg ... for 12
 * pages). A name that would pass the file system's limit of 255 bytes loses the end of its base,
 * at a whole UTF-8 character, and keeps its number and extension. A file appears only complete: it
 * is written unseen (O_TMPFILE) and linked under its name when complete, so that no end of the
 * program leaves anything behind (where the file system cannot do that, a hidden name
 * ".rastmond-<pid>-..." is used, which its writer holds locked; a later call into the folder
 * removes the ones no one holds). The folder is resolved once per call: every file goes where
 * `folder` pointed when the call began. New files get 0666 masked by the umask. An existing file of
 * the same name is replaced.
 *
 * The callback runs on the calling thread once per page of the range, in page order, as each
 * page is done (page = its number; a and b are 0). Returning 0 stops the call at once: its
 * workers are ended, no page in flight leaves anything, and the call returns -4. While the
 * callback runs no new page is started.
 *
 * Nothing the engine does writes to standard output or standard error. */
#ifndef RASTMOND_H
#define RASTMOND_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(RASTMOND_BUILD)
#define RASTMOND_API __attribute__((visibility("default")))
#else
#define RASTMOND_API
#endif

typedef int (*ProgressCallback)(int a, int b, int page);

/* The engine's resource folder. Kept for the engine's use; result 0. */
RASTMOND_API int SetRCPath(const char* folder);

/* Opens a PDF: a handle > 0, or < 0 for a missing, unreadable, empty or non-PDF file, a
 * folder, or a document without a page tree. A document that needs a password opens (its
 * render calls return -2). `flags` must be 0. */
RASTMOND_API int OpenPDF(const char* path, int flags);

/* The document's page count, or -1 for a handle that is not open. */
RASTMOND_API int GetPageCount(int handle);

/* Closes an open document; anything else is ignored. Result 0, or -1 for no open handle.
 * It may be called from another thread while a call runs on the handle: that call then ends
 * within a second as if its callback had answered 0 (-4), its workers ended. */
RASTMOND_API int ClosePDF(int handle);

/* Pages first..last (clamped to the document) as JPEG files (".jpg") at the given dots per
 * inch, quality 1..100, gray 1 for 8-bit gray or 0 for RGB; the JFIF header records the dpi.
 * A page wider or taller than 65500 pixels is skipped (the call goes on and returns -1). */
RASTMOND_API int PDF2JPG(int handle, const char* folder, const char* base, int xdpi, int ydpi,
                         int first, int last, ProgressCallback callback, int quality, int gray);

/* Pages first..last as TIFF files (".tif") through libtiff, one strip per band of rows.
 * compression: 1 none, 5 LZW, 7 JPEG (quality 75), 8 deflate; any other value means none.
 * colorDepth 8 writes 8-bit gray, anything else 24-bit RGB. tiffOption 1 writes one
 * multi-page file base + ".tif" (shortened as page names are) holding the pages in order instead of
 * a file per page (it appears when all pages are in; a stopped call leaves nothing). */
RASTMOND_API int PDF2TIF(int handle, const char* folder, const char* base, int xdpi, int ydpi,
                         int first, int last, ProgressCallback callback, int compression,
                         int colorDepth, int tiffOption);
/* The other image formats, each with its extension and the page rules above:
 * PDF2PNG 8-bit RGB PNG (".png", the dpi in pHYs); PDF2GIF 8-bit GIF (".gif"): a page
 * without colour gets an exact 256-level gray palette, a colour page a 6x7x6 colour cube with
 * ordered dithering; PDF2BMP 24-bit uncompressed BMP (".bmp", at most 32767 pixels a side);
 * PDF2PCX 24-bit PCX, three planes, run-length encoded (".pcx"); PDF2TGA 24-bit run-length
 * TGA (".tga"). TGA and GIF hold at most 65535 pixels a side, PCX 65534 (its even row
 * length is a 16-bit field). */
RASTMOND_API int PDF2PNG(int handle, const char* folder, const char* base, int xdpi, int ydpi,
                         int first, int last, ProgressCallback callback);
RASTMOND_API int PDF2GIF(int handle, const char* folder, const char* base, int xdpi, int ydpi,
                         int first, int last, ProgressCallback callback);
RASTMOND_API int PDF2BMP(int handle, const char* folder, const char* base, int xdpi, int ydpi,
                         int first, int last, ProgressCallback callback);
RASTMOND_API int PDF2PCX(int handle, const char* folder, const char* base, int xdpi, int ydpi,
                         int first, int last, ProgressCallback callback);
RASTMOND_API int PDF2TGA(int handle, const char* folder, const char* base, int xdpi, int ydpi,
                         int first, int last, ProgressCallback callback);
/* The text of the pages of pageList ("1-3,5,7-9", in that order; pages outside the document
 * are left out) into outputFile, written whole or not at all. PDF2TXT: UTF-8 plain text, a
 * line per text line, an empty line after each block and a form feed between pages; the
 * callback once per page (reserved must be 0). PDF2RTF: an RTF document, one paragraph per
 * block, a page break between pages; the callback twice per page. -2 for a document that
 * needs a password, -3 for one that forbids copying its text. */
RASTMOND_API int PDF2TXT(int handle, const char* pageList, const char* outputFile, int reserved,
                         ProgressCallback callback);
RASTMOND_API int PDF2RTF(int handle, const char* pageList, const char* outputFile,
                         ProgressCallback callback);

#ifdef __cplusplus
}

/* For programs in C++ (the command-line converter): the same engine with what scripts ask
 * for beyond the C calls: a password, any list of pages, a size in pixels, a file name that
 * is never replaced unasked, a stop flag, and why each page failed. */
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rastmond {

enum class OutputType { Jpeg, Png, Tiff, TiffMulti, Gif, Bmp, Pcx, Tga, Text, Rtf };

/* The file extension of a type (".jpg"); TiffMulti, Text and Rtf make one file per document. */
RASTMOND_API const char* ExtensionOf(OutputType type);
RASTMOND_API bool OneFilePerDocument(OutputType type);
/* base-N + extension, N zero-padded to the digit count of pageCount: the name of a page's file.
 * A name longer than 255 bytes loses the end of base, at a whole UTF-8 character. */
RASTMOND_API std::string PageFileName(const std::string& base, int page, int pageCount,
                                      const std::string& extension);
/* base + extension, base shortened as above: the name of a one-file output. */
RASTMOND_API std::string DocumentFileName(const std::string& base, const std::string& extension);

struct DocumentInfo {
  int pageCount = 0;           /* 0 while a password is needed */
  bool needsPassword = false;  /* encrypted with a user password */
  bool unlocked = true;        /* no password needed, or the one given opens it */
  bool forbidsCopying = false; /* its text may not be copied (text output is refused) */
  std::vector<std::pair<double, double>> pageSizes; /* points, as shown (rotation applied) */
};

/* Opens a PDF as OpenPDF does, with `password` for an encrypted one: a handle > 0, or < 0
 * with `why` saying what is wrong for people. Close it with ClosePDF. */
RASTMOND_API int OpenDocument(const std::string& path, const std::string& password,
                              std::string& why);
/* What an open document is (its page sizes only when `pageSizes`); false for a handle that
 * is not open. */
RASTMOND_API bool DescribeDocument(int handle, DocumentInfo& info, bool pageSizes = true);

struct ConvertOptions {
  OutputType type = OutputType::Jpeg;
  int dpi = 150;
  int longSide = 0;                /* > 0: each page's longer side this many pixels */
  int fitWidth = 0, fitHeight = 0; /* > 0: each page fits this box; the aspect is kept */
  int quality = 75;                /* JPEG */
  bool gray = false;               /* JPEG and TIFF: 8-bit gray */
  int compression = 1;             /* TIFF: 1 none, 5 LZW, 7 JPEG, 8 deflate */
  bool replace = false;            /* replace files of the same name (else the page fails) */
  int workers = 0;                 /* 0: one per core */
  int pageSeconds = 0;             /* a page's time limit; 0: 60 s */
  const std::atomic<bool>* stop = nullptr; /* once set, the call ends within a second (-4) */
  std::string extension; /* one-file types: the file's extension; empty: ExtensionOf(type) */
};

struct PageOutcome {
  int page = 0;
  std::string path;   /* the page's file (one-file types: the document's file) */
  bool done = false;  /* written (one-file types: added; the file appears at the end) */
  std::string reason; /* why not, for people */
  int error = 0;      /* the errno when a file could not be written */
  double milliseconds = 0;
};

struct CallResult {
  int code = 0;       /* as the C calls: 0, -1, -2, -3, -4 */
  std::string reason; /* why, when the call itself failed (not one of its pages) */
  int error = 0;      /* the errno when its file or folder could not be written */
};

/* Converts `pages` (any order, each at most once; outside the document: left out) of an
 * open document into `folder`: page types as PageFileName(base, ...), one-file types as
 * DocumentFileName(base, extension). `onPage` runs on the calling thread once per page, in the
 * order given, as each is done; returning false stops the call (-4). A one-file type whose page
 * fails writes nothing. */
RASTMOND_API CallResult ConvertPages(int handle, const std::string& folder, const std::string& base,
                                     const std::vector<int>& pages, const ConvertOptions& options,
                                     const std::function<bool(const PageOutcome&)>& onPage);

}  // namespace rastmond
#endif

#endif
