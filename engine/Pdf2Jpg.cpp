/*
 * Fills a JPEG FormatSpec from the C call's arguments, with gray only for exactly 1, and hands it
 * to RenderPages with the range and callback.
 */
#include "Worker.h"

using namespace rastmond;

extern "C" int PDF2JPG(int handle, const char* folder, const char* base, int xdpi, int ydpi,
                       int first, int last, ProgressCallback callback, int quality, int gray) {
  FormatSpec spec;
  spec.kind = FormatSpec::Jpeg;
  spec.quality = quality;
  spec.gray = gray == 1 ? 1 : 0;
  spec.xdpi = xdpi;
  spec.ydpi = ydpi;
  return RenderPages(handle, folder, base, first, last, callback, spec);
}
