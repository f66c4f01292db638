// How the engine names the files it writes. A file system takes names of at most 255 bytes:
// a name that would be longer loses the end of its base, at a whole UTF-8 character, and keeps
// its page number and extension.
#include <algorithm>
#include <string>

#include "Rastmond.h"

namespace rastmond {

namespace {

constexpr std::size_t kNameBytes = 255;

// The longest start of `text` of at most `bytes` bytes that ends on a whole UTF-8 character.
std::string WholeCharacters(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// `base` + `tail`, the base shortened so that the whole fits into a name.
std::string Fitted(const std::string& base, const std::string& tail) {
  const std::size_t room = kNameBytes > tail.size() ? kNameBytes - tail.size() : 0;
  return WholeCharacters(base, room) + tail;
}

}  // namespace

const char* ExtensionOf(OutputType type) {
  switch (type) {
    case OutputType::Png:
      return ".png";
    case OutputType::Tiff:
    case OutputType::TiffMulti:
      return ".tif";
    case OutputType::Gif:
      return ".gif";
    case OutputType::Bmp:
      return ".bmp";
    case OutputType::Pcx:
      return ".pcx";
    case OutputType::Tga:
      return ".tga";
    case OutputType::Text:
      return ".txt";
    case OutputType::Rtf:
      return ".rtf";
    default:
      return ".jpg";
  }
}

bool OneFilePerDocument(OutputType type) {
  return type == OutputType::TiffMulti || type == OutputType::Text || type == OutputType::Rtf;
}

std::string PageFileName(const std::string& base, int page, int pageCount,
                         const std::string& extension) {
  const std::string number = std::to_string(page);
  const std::size_t digits = std::to_string(pageCount).size();
  return Fitted(base, "-" + std::string(digits > number.size() ? digits - number.size() : 0, '0') +
                          number + extension);
}

std::string DocumentFileName(const std::string& base, const std::string& extension) {
  return Fitted(base, extension);
}

}  // namespace rastmond
