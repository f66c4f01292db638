// Colour conversion of pictures, remembered per colour.
//
// MuPDF converts a picture's pixels through Little CMS (cmsDoTransform, a row at a time).
// Conversions that change the number of channels (RGB pictures drawn gray, CMYK drawn RGB) go
// through a 16-bit colour table with tetrahedral interpolation for every pixel, about 35 ns
// each: on a 300 dpi scan drawn gray that is most of the page's time. A photograph holds far
// fewer colours than pixels (some 75,000 in an A4 scan of 8.7 million pixels), and the
// transform gives each colour the same answer every time, so the worker asks Little CMS once
// per colour and remembers the answer: the pixels are exactly Little CMS's.
//
// The engine is linked with --wrap=cmsDoTransform and --wrap=cmsDeleteTransform, so MuPDF's
// calls come here. Only the worker remembers (RememberColours): it is single-threaded, so the
// tables need no lock; in any other process every call goes straight to Little CMS.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include <lcms2mt.h>

extern "C" {
void __real_cmsDoTransform(cmsContext, cmsHTRANSFORM, const void*, void*, cmsUInt32Number);
void __real_cmsDeleteTransform(cmsContext, cmsHTRANSFORM);
void __wrap_cmsDoTransform(cmsContext, cmsHTRANSFORM, const void*, void*, cmsUInt32Number);
void __wrap_cmsDeleteTransform(cmsContext, cmsHTRANSFORM);
}

namespace rastmond {

namespace {

bool gRemember = false;

// Each bit b of a byte moved to bit 3b: a colour's three channels interleaved bit by bit
// (its Morton order) index the table, so that close colours are close in memory.
constexpr auto kSpread = [] {
  std::array<uint32_t, 256> spread{};
  for (uint32_t v = 0; v < 256; ++v)
    for (int b = 0; b < 8; ++b) spread[v] |= (v >> b & 1) << (3 * b);
  return spread;
}();

// The colours one transform has answered. Three channels to one (RGB drawn gray) are
// remembered for every colour, in a table indexed by the colour itself (16 MiB, and a bit per
// colour; only the parts a picture's colours reach are ever touched), in an order that keeps
// the similar colours of neighbouring pixels side by side in the processor's cache. Other
// conversions (CMYK drawn RGB or gray) are remembered lately: a direct-mapped table of 2^17 slots
// (1 MiB), each the input colour (up to 4 bytes), the output colour (up to 3 bytes) and a used bit,
// a colour meeting another in its slot replacing it. The colours a row misses are converted by
// Little CMS together, as the row would have been.
class Answers {
 public:
  Answers(int in, int out) : in_(in), out_(out) {
    if (in == 3 && out == 1) {
      values_.reset(new unsigned char[std::size_t{1} << 24]);
      known_.resize((std::size_t{1} << 24) / 64);
    } else {
      slots_.resize(std::size_t{1} << kBits);
    }
  }

  void Convert(cmsContext lcms, cmsHTRANSFORM transform, const unsigned char* from,
               unsigned char* to, cmsUInt32Number pixels) {
    missed_.clear();
    if (values_) {
      // RGB to gray, the common case, without the general case's choices.
      const unsigned char* values = values_.get();
      const uint64_t* known = known_.data();
      for (cmsUInt32Number i = 0; i < pixels; ++i, from += 3) {
        const uint32_t key = kSpread[from[0]] | kSpread[from[1]] << 1 | kSpread[from[2]] << 2;
        if (known[key >> 6] >> (key & 63) & 1)
          to[i] = values[key];
        else
          missed_.push_back(i);
      }
      from -= std::size_t{pixels} * 3;
    } else {
      for (cmsUInt32Number i = 0; i < pixels; ++i) {
        uint32_t value;
        if (Known(Read(from + std::size_t{i} * in_, in_), value))
          Write(to + std::size_t{i} * out_, value, out_);
        else
          missed_.push_back(i);
      }
    }
    if (missed_.empty()) return;
    colours_.resize(missed_.size() * in_);
    answers_.resize(missed_.size() * out_);
    for (std::size_t m = 0; m < missed_.size(); ++m)
      std::memcpy(&colours_[m * in_], from + std::size_t{missed_[m]} * in_, in_);
    __real_cmsDoTransform(lcms, transform, colours_.data(), answers_.data(),
                          static_cast<cmsUInt32Number>(missed_.size()));
    for (std::size_t m = 0; m < missed_.size(); ++m) {
      const uint32_t value = Read(&answers_[m * out_], out_);
      Write(to + std::size_t{missed_[m]} * out_, value, out_);
      const unsigned char* colour = &colours_[m * in_];
      Remember(values_ ? kSpread[colour[0]] | kSpread[colour[1]] << 1 | kSpread[colour[2]] << 2
                       : Read(colour, in_),
               value);
    }
  }

 private:
  static constexpr int kBits = 17;
  static constexpr uint64_t kUsed = uint64_t{1} << 63;

  bool Known(uint32_t key, uint32_t& value) const {
    if (values_) {
      if (!(known_[key >> 6] >> (key & 63) & 1)) return false;
      value = values_[key];
      return true;
    }
    const uint64_t slot = slots_[Slot(key)];
    if (!(slot & kUsed) || static_cast<uint32_t>(slot >> 24) != key) return false;
    value = static_cast<uint32_t>(slot & 0xffffff);
    return true;
  }
  void Remember(uint32_t key, uint32_t value) {
    if (values_) {
      values_[key] = static_cast<unsigned char>(value);
      known_[key >> 6] |= uint64_t{1} << (key & 63);
    } else {
      slots_[Slot(key)] = kUsed | (uint64_t{key} << 24) | value;
    }
  }
  static uint32_t Read(const unsigned char* p, int bytes) {
    switch (bytes) {
      case 1:
        return p[0];
      case 2:
        return p[0] | uint32_t{p[1]} << 8;
      case 3:
        return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
      default:
        return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
  }
  static void Write(unsigned char* p, uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) p[b] = static_cast<unsigned char>(value >> (8 * b));
  }
  static std::size_t Slot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kBits); }

  int in_, out_;
  std::unique_ptr<unsigned char[]> values_;
  std::vector<uint64_t> known_;
  std::vector<uint64_t> slots_;
  std::vector<cmsUInt32Number> missed_;
  std::vector<unsigned char> colours_, answers_;
};

std::unordered_map<cmsHTRANSFORM, std::unique_ptr<Answers>>& Tables() {
  static std::unordered_map<cmsHTRANSFORM, std::unique_ptr<Answers>> tables;
  return tables;
}

// Bytes per pixel of a plain 8-bit format (chunky, no extra channels, no reordering or
// inversion) of up to `most` channels; 0 for any other.
int PlainBytes(cmsUInt32Number format, int most) {
  const int channels = static_cast<int>(T_CHANNELS(format));
  if (T_BYTES(format) != 1 || T_EXTRA(format) || T_PLANAR(format) || T_DOSWAP(format) ||
      T_SWAPFIRST(format) || T_FLAVOR(format) || T_ENDIAN16(format) || T_PREMUL(format) ||
      T_FLOAT(format) || T_OPTIMIZED(format) || channels < 1 || channels > most)
    return 0;
  return channels;
}

}  // namespace

void RememberColours() {
  gRemember = true;
}

}  // namespace rastmond

using rastmond::Answers;

void __wrap_cmsDoTransform(cmsContext lcms, cmsHTRANSFORM transform, const void* from, void* to,
                           cmsUInt32Number pixels) {
  // A row long enough to be worth looking up; single colours go straight through.
  if (!rastmond::gRemember || pixels < 16)
    return __real_cmsDoTransform(lcms, transform, from, to, pixels);
  Answers* answers = nullptr;
  try {  // nothing may be thrown back into MuPDF's C
    auto& tables = rastmond::Tables();
    auto found = tables.find(transform);
    if (found == tables.end()) {
      const int in = rastmond::PlainBytes(cmsGetTransformInputFormat(lcms, transform), 4);
      const int out = rastmond::PlainBytes(cmsGetTransformOutputFormat(lcms, transform), 3);
      // Only conversions that change the channels: the others are Little CMS's fast ones.
      std::unique_ptr<Answers> made;
      if (in && out && in != out) made = std::make_unique<Answers>(in, out);
      found = tables.emplace(transform, std::move(made)).first;
    }
    answers = found->second.get();
    if (answers)
      return answers->Convert(lcms, transform, static_cast<const unsigned char*>(from),
                              static_cast<unsigned char*>(to), pixels);
  } catch (const std::exception&) {
    // Out of memory: this row is converted as it would be without the tables.
  }
  __real_cmsDoTransform(lcms, transform, from, to, pixels);
}

void __wrap_cmsDeleteTransform(cmsContext lcms, cmsHTRANSFORM transform) {
  // A later transform may get the same address.
  if (rastmond::gRemember) rastmond::Tables().erase(transform);
  __real_cmsDeleteTransform(lcms, transform);
}
