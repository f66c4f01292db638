#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "Engine.h"

namespace rastmond {

namespace {

std::mutex tableMutex;
std::vector<std::shared_ptr<Document>> table;  // handle n is table[n - 1]

// Destroyed before the table (reverse order of definition): when the library is unloaded,
// the documents still open are closed, then the shared caches freed, so nothing the engine
// allocated outlives it.
struct Shutdown {
  ~Shutdown() {
    {
      std::lock_guard<std::mutex> guard(tableMutex);
      table.clear();
    }
    DropBaseContext();
  }
} closeAtUnload;

// A regular, readable, non-empty file, opened: MuPDF is never handed anything else. `why`
// says what else it is. The descriptor (or -1) is the one the document is read through from
// now on, by this process and by the workers.
int OpenCandidate(const char* path, std::string& why) {
  struct stat st {};
  if (!path || !*path) {
    why = "no file name";
    return -1;
  }
  // Opened without blocking (a FIFO never holds the call) and judged by what was opened, so
  // that what is checked is what is read.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = errno == EISDIR ? "it is a folder" : std::strerror(errno);
    return -1;
  }
  const auto refuse = [&](std::string reason) {
    why = std::move(reason);
    close(fd);
    return -1;
  };
  if (fstat(fd, &st) != 0) return refuse(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return refuse("it is a folder");
  if (!S_ISREG(st.st_mode) || st.st_size == 0)
    return refuse(S_ISREG(st.st_mode) ? "the file is empty" : "it is not a regular file");
  // MuPDF repairs files that do not start as PDFs do; only a file with the PDF signature
  // near its start is one.
  char head[1024];
  const ssize_t n = pread(fd, head, sizeof head, 0);
  if (n <= 0) return refuse(n < 0 ? std::strerror(errno) : "the file is empty");
  if (std::string_view(head, static_cast<std::size_t>(n)).find("%PDF-") == std::string_view::npos)
    return refuse("it is not a PDF file");
  why = "the PDF is damaged (no readable page tree)";
  return fd;
}

// The pages the tree really holds, read from its nodes (a node's /Count can say anything):
// leaves are counted, loops and nodes deeper than any real tree are left out.
int CountLeaves(fz_context* ctx, pdf_obj* node, int depth) {
  if (depth > 64 || pdf_mark_obj(ctx, node)) return 0;  // marked: already on this path
  int count = 0;
  fz_try(ctx) {
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    if (!pdf_is_array(ctx, kids)) {
      count = 1;
    } else {
      for (int i = 0, n = pdf_array_len(ctx, kids); i < n && count < INT32_MAX - 1; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        if (pdf_is_dict(ctx, kid))
          count += std::min(CountLeaves(ctx, kid, depth + 1), INT32_MAX - 1 - count);
      }
    }
  }
  fz_always(ctx) {
    pdf_unmark_obj(ctx, node);
  }
  fz_catch(ctx) {
    count = 0;
  }
  return count;
}

// Opens the PDF read through `fd` (with `password` when it is encrypted), or returns nullptr
// when it is not a PDF with a page tree; the document owns `fd` from now on.
std::unique_ptr<Document> Open(fz_context* ctx, int fd, const std::string& password) {
  auto document = std::make_unique<Document>();
  document->fd = fd;
  pdf_document* volatile pdf = nullptr;
  volatile int pages = -1;
  volatile bool locked = false, encrypted = false;
  fz_try(ctx) {
    pdf = OpenPdf(ctx, fd);
    locked = pdf_needs_password(ctx, pdf);
    encrypted = locked;
    if (locked && !password.empty())
      locked = !pdf_authenticate_password(ctx, pdf, password.c_str());
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root));
    pdf_obj* tree = pdf_dict_get(ctx, root, PDF_NAME(Pages));
    if (pdf_is_dict(ctx, tree))
      pages = std::min(pdf_count_pages(ctx, pdf), CountLeaves(ctx, tree, 0));
    else if (locked)
      pages = 0;  // the tree cannot be read without the password
  }
  fz_catch(ctx) {
    pages = -1;
  }
  if (pages < 0) {
    pdf_drop_document(ctx, pdf);
    return nullptr;
  }
  document->pdf = pdf;
  document->pageCount = pages;
  document->encrypted = encrypted;
  document->needsPassword = locked;
  if (encrypted && !locked) document->password = password;
  return document;
}

// The page's size in points as it is shown: its crop box within its media box, turned by
// its rotation. Read from the page tree only; nothing of the page's content is interpreted.
std::pair<double, double> PageSize(fz_context* ctx, pdf_document* pdf, int index) {
  std::pair<double, double> size{0, 0};
  fz_try(ctx) {
    pdf_obj* page = pdf_lookup_page_obj(ctx, pdf, index);
    fz_rect media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
    if (fz_is_empty_rect(media)) media = fz_make_rect(0, 0, 612, 792);
    pdf_obj* cropObj = pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox));
    fz_rect box =
        pdf_is_array(ctx, cropObj) ? fz_intersect_rect(pdf_to_rect(ctx, cropObj), media) : media;
    if (fz_is_empty_rect(box)) box = media;
    const int rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate)));
    const double width = static_cast<double>(box.x1) - box.x0;
    const double height = static_cast<double>(box.y1) - box.y0;
    const bool turned = ((rotate % 360 + 360) % 360) % 180 == 90;
    size = turned ? std::make_pair(height, width) : std::make_pair(width, height);
  }
  fz_catch(ctx) {
    size = {0, 0};
  }
  return size;
}

// Puts `document` into the table; its handle.
int Enter(std::shared_ptr<Document> document) {
  std::lock_guard<std::mutex> guard(tableMutex);
  // The lowest free handle, so that handles stay small.
  std::size_t slot = 0;
  while (slot < table.size() && table[slot]) ++slot;
  if (slot == table.size()) table.emplace_back();
  table[slot] = std::move(document);
  return static_cast<int>(slot + 1);
}

}  // namespace

Document::~Document() {
  if (fz_context* ctx = NewContext()) {
    pdf_drop_document(ctx, pdf);
    fz_drop_context(ctx);
  }
  if (fd >= 0) close(fd);
}

std::shared_ptr<Document> FindDocument(int handle) {
  std::lock_guard<std::mutex> guard(tableMutex);
  if (handle < 1 || static_cast<std::size_t>(handle) > table.size()) return nullptr;
  return table[handle - 1];
}

}  // namespace rastmond

using namespace rastmond;

extern "C" int SetRCPath(const char*) {
  return 0;
}

RASTMOND_LETS_THREADS_UNWIND int rastmond::OpenDocument(const std::string& path,
                                                        const std::string& password,
                                                        std::string& why) {
  const int fd = OpenCandidate(path.c_str(), why);
  if (fd < 0) return -1;
  try {
    fz_context* ctx = NewContext();
    if (!ctx) {
      close(fd);
      why = "out of memory";
      return -1;
    }
    std::shared_ptr<Document> document = Open(ctx, fd, password);
    fz_drop_context(ctx);
    if (!document) return -1;
    document->name = path;
    why.clear();
    return Enter(std::move(document));
  } catch (abi::__forced_unwind&) {
    throw;  // a cancelled or exiting thread must go on unwinding
  } catch (...) {
    why = "out of memory";
    return -1;
  }
}

RASTMOND_LETS_THREADS_UNWIND bool rastmond::DescribeDocument(int handle, DocumentInfo& info,
                                                             bool pageSizes) {
  try {
    const std::shared_ptr<Document> document = FindDocument(handle);
    if (!document) return false;
    info = DocumentInfo{};
    info.needsPassword = document->encrypted;
    info.unlocked = !document->needsPassword;
    if (!info.unlocked) return true;
    info.pageCount = document->pageCount;
    fz_context* ctx = NewContext();
    if (!ctx) return false;
    fz_try(ctx) {
      info.forbidsCopying = !pdf_has_permission(ctx, document->pdf, FZ_PERMISSION_COPY);
    }
    fz_catch(ctx) {
      info.forbidsCopying = false;
    }
    for (int i = 0; pageSizes && i < document->pageCount; ++i)
      info.pageSizes.push_back(PageSize(ctx, document->pdf, i));
    fz_drop_context(ctx);
    return true;
  } catch (abi::__forced_unwind&) {
    throw;  // a cancelled or exiting thread must go on unwinding
  } catch (...) {
    return false;
  }
}

extern "C" int OpenPDF(const char* path, int flags) {
  if (flags != 0) return -1;
  std::string why;
  return OpenDocument(path ? path : "", "", why);
}

extern "C" RASTMOND_LETS_THREADS_UNWIND int GetPageCount(int handle) {
  try {
    const std::shared_ptr<Document> document = FindDocument(handle);
    return document ? document->pageCount : -1;
  } catch (abi::__forced_unwind&) {
    throw;  // a cancelled or exiting thread must go on unwinding
  } catch (...) {
    return -1;
  }
}

extern "C" RASTMOND_LETS_THREADS_UNWIND int ClosePDF(int handle) {
  try {
    std::shared_ptr<Document> document;
    {
      std::lock_guard<std::mutex> guard(tableMutex);
      if (handle < 1 || static_cast<std::size_t>(handle) > table.size()) return -1;
      document = std::move(table[handle - 1]);
    }
    if (document) document->closed = true;  // a call still running on it stops
    return document ? 0 : -1;
  } catch (abi::__forced_unwind&) {
    throw;  // a cancelled or exiting thread must go on unwinding
  } catch (...) {
    return -1;
  }
}
