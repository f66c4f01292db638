/*
 * Keeps each object's body as text, numbered by its position from 1. Reserve lets a body refer to
 * an object whose text is set later. Text records each object's byte offset as it writes it, so
 * the cross-reference table matches the file exactly.
 */
#include "RawPdf.h"

#include <cstdio>
#include <fstream>

int RawPdf::Reserve() {
  FObjects.emplace_back();
  // The new size is the new number, so the first object is 1.
  return static_cast<int>(FObjects.size());
}

void RawPdf::Set(int number, const std::string& body) {
  // `number` must come from Reserve, that is, be 1 to size.
  FObjects[number - 1] = body;
}

int RawPdf::Add(const std::string& body) {
  const int number = Reserve();
  Set(number, body);
  return number;
}

int RawPdf::AddStream(const std::string& dict, const std::string& data) {
  // /Length counts only `data`; the newline before endstream is not included.
  return Add("<<" + dict + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
             "\nendstream");
}

std::string RawPdf::Text(int root) const {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < FObjects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + FObjects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Entry 0 is the free head. Every entry is exactly 20 bytes, as the table format requires.
  out += "xref\n0 " + std::to_string(FObjects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<</Size " + std::to_string(FObjects.size() + 1) + "/Root " + Ref(root) +
         ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

bool RawPdf::Write(const std::string& path, int root) const {
  const std::string out = Text(root);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  // This is false when the file could not be opened or written.
  return static_cast<bool>(file.flush());
}

std::string Ref(int number) {
  return std::to_string(number) + " 0 R";
}
