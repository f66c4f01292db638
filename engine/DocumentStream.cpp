// A document read through a descriptor with pread: the program opens the file once, and the
// program and its workers all read that same open file, whatever its name comes to point at.
// pread never moves the descriptor's offset, which every process holding it shares.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Engine.h"

namespace rastmond {

namespace {

struct Source {
  int fd;
  int64_t size;
  unsigned char buffer[16384];
};

int Next(fz_context* ctx, fz_stream* stm, std::size_t) {
  auto* source = static_cast<Source*>(stm->state);
  ssize_t n;
  do {
    n = pread(source->fd, source->buffer, sizeof source->buffer, static_cast<off_t>(stm->pos));
  } while (n < 0 && errno == EINTR);
  if (n < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "read error: %s", std::strerror(errno));
  stm->rp = source->buffer;
  stm->wp = source->buffer + n;
  stm->pos += n;
  if (n == 0) return EOF;
  return *stm->rp++;
}

void Seek(fz_context* ctx, fz_stream* stm, int64_t offset, int whence) {
  auto* source = static_cast<Source*>(stm->state);
  const int64_t from = whence == SEEK_END ? source->size : whence == SEEK_CUR ? stm->pos : 0;
  if (offset < -from || offset > INT64_MAX - from) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek");
  stm->pos = from + offset;
  stm->rp = stm->wp = source->buffer;
}

void Drop(fz_context* ctx, void* state) {
  fz_free(ctx, state);
}

}  // namespace

pdf_document* OpenPdf(fz_context* ctx, int fd) {
  // The size by lseek, which the worker's sandbox allows (fstat it does not); the offset it
  // moves is read by no one.
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read the document");
  auto* source = fz_malloc_struct(ctx, Source);
  source->fd = fd;
  source->size = size;
  fz_stream* stm = fz_new_stream(ctx, source, Next, Drop);
  stm->seek = Seek;
  pdf_document* pdf = nullptr;
  fz_try(ctx) {
    pdf = pdf_open_document_with_stream(ctx, stm);
  }
  fz_always(ctx) {
    fz_drop_stream(ctx, stm);  // the document keeps its own reference
  }
  fz_catch(ctx) {
    fz_rethrow(ctx);
  }
  return pdf;
}

}  // namespace rastmond
