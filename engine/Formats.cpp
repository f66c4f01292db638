// The image formats of the engine's calls, built the same way by the program and its workers.
#include <algorithm>

#include "ImageEncoders.h"
#include "JpegEncoder.h"
#include "Worker.h"

namespace rastmond {

ImageFormat FormatOf(const FormatSpec& spec, FormatStorage& storage) {
  switch (spec.kind) {
    case FormatSpec::Png:
      return {".png", false, kPngMaxDimension, 1, MakePngEncoder, nullptr};
    case FormatSpec::Gif:
      return {".gif", false, kSmallMaxDimension, 1, MakeGifEncoder, nullptr, PageIsGray};
    case FormatSpec::Bmp:
      return {".bmp", false, kBmpMaxDimension, 1, MakeBmpEncoder, nullptr};
    case FormatSpec::Pcx:
      // A PCX row is padded to an even byte count, which must fit its 16-bit field.
      return {".pcx", false, kSmallMaxDimension - 1, 1, MakePcxEncoder, nullptr};
    case FormatSpec::Tga:
      return {".tga", false, kSmallMaxDimension, 1, MakeTgaEncoder, nullptr};
    case FormatSpec::Tiff:
      storage.tiff.compression = spec.compression;
      return {".tif",         spec.gray == 1,  kTiffMaxDimension,
              kTiffBandAlign, MakeTiffEncoder, &storage.tiff};
    default:
      storage.jpeg.quality = std::clamp(spec.quality, 1, 100);
      return {".jpg",         spec.gray == 1,  kJpegMaxDimension,
              kJpegBandAlign, MakeJpegEncoder, &storage.jpeg};
  }
}

}  // namespace rastmond
