// libjpeg's errors for the engine: libjpeg reports a fatal error by calling error_exit, which
// here jumps back to `jump` (every entry into libjpeg sets it first with setjmp), and its
// messages (warnings such as "Corrupt JPEG data") go nowhere, so nothing reaches stderr.
#pragma once

#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace rastmond {

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Makes `errors` libjpeg's error manager; the result goes into the codec's `err`.
inline jpeg_error_mgr* QuietJpegErrors(JpegErrors& errors) {
  jpeg_std_error(&errors.pub);
  errors.pub.error_exit = [](j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
  };
  errors.pub.output_message = [](j_common_ptr) {};
  return &errors.pub;
}

}  // namespace rastmond
