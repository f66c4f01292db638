// PDF files written as text object by object, with an exact cross-reference table, so that
// nothing in them is checked or repaired on the way out.
#pragma once

#include <string>
#include <vector>

// PDF objects as text, numbered from 1 in the order they are reserved.
class RawPdf {
 public:
  int Reserve();
  void Set(int number, const std::string& body);
  int Add(const std::string& body);
  // `dict` holds the entries of the stream's dictionary except /Length.
  int AddStream(const std::string& dict, const std::string& data);
  // The file: the objects, the cross-reference table and the trailer naming `root`.
  std::string Text(int root) const;
  // Writes Text(root) to `path`; false when it cannot.
  bool Write(const std::string& path, int root) const;

 private:
  std::vector<std::string> FObjects;
};

// "n 0 R".
std::string Ref(int number);
