// The command line, read with CLI11: every option with its check, and the password from a
// file or the environment (never from the command line, where other users can see it).
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

#include "Settings.h"

namespace ostrel {

namespace {

#ifndef OSTREL_VERSION
// Fallback version text for the --version output when the build does not define OSTREL_VERSION.
#define OSTREL_VERSION "0"
#endif

// Reads an unsigned decimal number starting at `at` and leaves `at` just past its digits. It
// fails, leaving `value` unchanged, when there is no digit or the number exceeds 0x7FFFFFFF. For
// example, "1024x768" read from 0 gives 1024 and stops at the 'x'.
bool ReadNumber(const std::string& text, std::size_t& at, int& value) {
  const std::size_t start = at;
  long long number = 0;
  // Stopping after ten digits keeps `number` within long long. An eleventh digit is left unread,
  // so the caller rejects it because it is not the separator or the end it expects.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 10)
    number = number * 10 + (text[at++] - '0');
  if (at == start || number > 0x7FFFFFFF) return false;
  value = static_cast<int>(number);
  return true;
}

// "WxH" in pixels, both at least 1.
std::string ParseBox(const std::string& text, int& width, int& height) {
  // Returns an empty string on success or the error message otherwise. On failure `width` may
  // already have been written. For example, "1024x768" gives 1024 and 768, while "0x5" parses but
  // fails the at-least-1 check.
  std::size_t at = 0;
  if (!ReadNumber(text, at, width) || at >= text.size() || (text[at] != 'x' && text[at] != 'X'))
    return "--fit: expected WIDTHxHEIGHT in pixels, as 1024x768";
  ++at;
  // Requiring `at` to equal the size rejects trailing text, as in "800x600px".
  if (!ReadNumber(text, at, height) || at != text.size() || width < 1 || height < 1)
    return "--fit: expected WIDTHxHEIGHT in pixels, as 1024x768";
  return {};
}

// "I/N" with 0 <= I < N.
std::string ParseShard(const std::string& text, int& index, int& count) {
  // Same shape as ParseBox, with '/' as the separator. For example, "3/4" is accepted, while "4/4"
  // yields "shard numbers run from 0 to 3" and "0/0" fails the count check.
  std::size_t at = 0;
  if (!ReadNumber(text, at, index) || at >= text.size() || text[at] != '/')
    return "--shard: expected I/N, as 0/4 (shards are numbered from 0)";
  ++at;
  if (!ReadNumber(text, at, count) || at != text.size() || count < 1)
    return "--shard: expected I/N, as 0/4 (shards are numbered from 0)";
  if (index >= count)
    return "--shard " + text + ": shard numbers run from 0 to " + std::to_string(count - 1);
  return {};
}

// The first line of `path`, without its line end.
bool ReadPasswordFile(const std::string& path, std::string& password) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file is the only open failure. An empty file still returns true with
  // an empty password, since getline sets failbit there but not badbit.
  if (!in) return false;
  std::getline(in, password);
  // Drops the carriage return that a CRLF line end leaves behind.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return !in.bad();
}

}  // namespace

// Parses a comma-separated list of pages and ranges into `spans`, replacing any previous content.
// For example, "1,3,5-9,12-" gives {1,1}, {3,3}, {5,9} and {12,0}, where 0 means an open end. An
// empty text, a trailing comma, page 0, or a reversed range such as "5-3" all return false.
bool ParsePageList(const std::string& text, std::vector<PageSpan>& spans) {
  spans.clear();
  std::size_t at = 0;
  while (at <= text.size()) {
    PageSpan span;
    if (!ReadNumber(text, at, span.first) || span.first < 1) return false;
    span.last = span.first;
    if (at < text.size() && text[at] == '-') {
      ++at;
      // A dash followed by the end of the text or by a comma makes an open range.
      if (at == text.size() || text[at] == ',')
        span.last = 0;  // open: to the last page
      else if (!ReadNumber(text, at, span.last) || span.last < span.first)
        return false;
    }
    spans.push_back(span);
    if (at == text.size()) return true;
    // Anything other than a comma after a span, such as a space, rejects the whole list.
    if (text[at] != ',') return false;
    ++at;
  }
  return false;
}

// Returns -1 when the run should go on. Any other value is the exit code: CLI11's own code for
// help and version output, and 2 for any usage error.
int ReadCommandLine(int argc, char** argv, Settings& s) {
  CLI::App app{
      "Converts every page of PDF documents into image files (or their text), a folder per "
      "document, in worker processes on every core.",
      "ostrel-convert"};
  app.set_version_flag("--version", std::string("ostrel-convert ") + OSTREL_VERSION);
  // Widens the help column so the longer type names line up.
  app.get_formatter()->column_width(28);

  // CheckedTransformer maps these names, ignoring case, onto the enum stored in `s.type`. Its
  // empty description keeps the mapping out of the help text.
  const std::map<std::string, rastmond::OutputType> types{
      {"jpeg", rastmond::OutputType::Jpeg}, {"png", rastmond::OutputType::Png},
      {"tiff", rastmond::OutputType::Tiff}, {"tiff-multi", rastmond::OutputType::TiffMulti},
      {"gif", rastmond::OutputType::Gif},   {"bmp", rastmond::OutputType::Bmp},
      {"pcx", rastmond::OutputType::Pcx},   {"tga", rastmond::OutputType::Tga},
      {"txt", rastmond::OutputType::Text},  {"rtf", rastmond::OutputType::Rtf}};
  // Maps the compression names onto the integer codes stored in `s.compression`.
  const std::map<std::string, int> compressions{
      {"none", 1}, {"lzw", 5}, {"jpeg", 7}, {"deflate", 8}};
  const std::map<std::string, IfExists> ifExists{{"fail", IfExists::Fail},
                                                 {"skip", IfExists::Skip},
                                                 {"overwrite", IfExists::Overwrite},
                                                 {"number", IfExists::Number}};
  const std::map<std::string, ProgressKind> progress{{"auto", ProgressKind::Auto},
                                                     {"bar", ProgressKind::Bar},
                                                     {"json", ProgressKind::Json},
                                                     {"none", ProgressKind::None}};
  // These options are taken as raw strings and parsed after CLI11 finishes, because their formats
  // need the custom parsers above. An empty string means the option was not given.
  std::string pages, fit, shard, passwordFile;

  // Repeatable, and required: running with no inputs is a parse error.
  app.add_option("inputs", s.inputs, "PDF files, and folders whose PDF files are converted")
      ->type_name("PDF|FOLDER...")
      ->required();
  app.add_flag("-R,--recursive", s.recursive, "Take the PDF files of subfolders too");
  app.add_option("-o,--output", s.output,
                 "Folder to write into; each PDF's pages go to DIR/<name>/ (default: .)")
      ->type_name("DIR");
  app.add_flag("--flat", s.flat, "Write the pages into DIR itself, not a folder per PDF");
  app.add_option("-t,--type", s.type, "Output type (default: jpeg)")
      ->transform(CLI::CheckedTransformer(types, CLI::ignore_case).description(""))
      ->type_name("TYPE");
  auto* dpi = app.add_option("-r,--dpi", s.dpi, "Resolution in dots per inch (default: 150)")
                  ->check(CLI::Range(1, 100000))
                  ->type_name("N");
  auto* longSide =
      app.add_option("--long-side", s.longSide, "Size pages so that their longer side is PX pixels")
          ->check(CLI::Range(1, 1000000))
          ->type_name("PX");
  auto* fitOption =
      app.add_option("--fit", fit, "Size pages to fit WxH pixels, keeping their aspect")
          ->type_name("WxH");
  // At most one of --dpi, --long-side and --fit may be given. CLI11 reports any combination as a
  // parse error, which then exits with 2.
  dpi->excludes(longSide)->excludes(fitOption);
  longSide->excludes(fitOption);
  app.add_option("-p,--pages", pages,
                 "Pages to convert, as 1,3,5-9,12- (an open end is the last page)")
      ->type_name("LIST");
  app.add_option("-q,--quality", s.quality, "JPEG quality 1-100 (default: 75)")
      ->check(CLI::Range(1, 100))
      ->type_name("N");
  app.add_flag("-g,--gray", s.gray, "8-bit gray output (jpeg, tiff, tiff-multi)");
  app.add_option("--compression", s.compression, "TIFF compression: none, lzw, jpeg, deflate")
      ->transform(CLI::CheckedTransformer(compressions, CLI::ignore_case).description(""))
      ->type_name("KIND");
  app.add_option("--if-exists", s.ifExists,
                 "When a file to write exists: fail (default; nothing is written for that PDF), "
                 "skip (keep it), overwrite, number (write under a new name, <name>-0-N)")
      ->transform(CLI::CheckedTransformer(ifExists, CLI::ignore_case).description(""))
      ->type_name("POLICY");
  app.add_option("--password-file", passwordFile,
                 "Read the documents' password from the first line of FILE (or set "
                 "OSTREL_PASSWORD)")
      ->type_name("FILE");
  app.add_option("-j,--jobs", s.jobs, "Worker processes (default: one per core)")
      ->check(CLI::Range(1, 1024))
      ->type_name("N");
  app.add_option("--page-timeout", s.pageSeconds, "A page's time limit in seconds (default: 60)")
      ->check(CLI::Range(1, 86400))
      ->type_name("S");
  app.add_option("--shard", shard,
                 "Do only shard I (from 0) of N: the pages of all inputs in order, cut into N "
                 "parts")
      ->type_name("I/N");
  app.add_option("--progress", s.progress,
                 "auto (a bar on a terminal), bar, json (a line per page on stdout), none")
      ->transform(CLI::CheckedTransformer(progress, CLI::ignore_case).description(""))
      ->type_name("KIND");
  app.add_flag("--info", s.info,
               "Print each PDF's page count, page sizes and protection as JSON; convert nothing");

  // Help and version requests arrive as exceptions. app.exit prints them and returns CLI11's exit
  // code for them.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Every other parse failure gets the program's own prefix and exit code 2, matching the
    // `usage` helper below.
    std::cerr << "ostrel-convert: " << e.what() << "\nRun with --help for more information.\n";
    return 2;
  }

  const auto usage = [](const std::string& message) {
    std::cerr << "ostrel-convert: " << message << "\nRun with --help for more information.\n";
    return 2;
  };
  // These checks run only once CLI11 has accepted the command line. The first failing one decides
  // the message.
  if (!pages.empty() && !ParsePageList(pages, s.pages))
    return usage("--pages " + pages +
                 ": expected page numbers from 1 and ranges, as 1,3,5-9,12- (an open end is the "
                 "last page)");
  if (!fit.empty())
    if (const std::string error = ParseBox(fit, s.fitWidth, s.fitHeight); !error.empty())
      return usage(error);
  if (!shard.empty())
    if (const std::string error = ParseShard(shard, s.shardIndex, s.shardCount); !error.empty())
      return usage(error);
  // Gray output exists only for these three types. Combining --gray with any other type is a usage
  // error.
  const bool grayType = s.type == rastmond::OutputType::Jpeg ||
                        s.type == rastmond::OutputType::Tiff ||
                        s.type == rastmond::OutputType::TiffMulti;
  if (s.gray && !grayType) return usage("--gray: only jpeg, tiff and tiff-multi have gray output");
  // An explicit `-o ""` is rejected here rather than being left to fail at write time.
  if (s.output.empty()) return usage("--output: an empty folder name");
  // A password file takes precedence over OSTREL_PASSWORD. With neither one, `s.password` keeps
  // its prior value.
  if (!passwordFile.empty()) {
    if (!ReadPasswordFile(passwordFile, s.password))
      return usage("--password-file " + passwordFile + ": cannot read it");
  } else if (const char* password = std::getenv("OSTREL_PASSWORD")) {
    s.password = password;
  }
  // Every check passed, and `s` now holds the full settings.
  return -1;
}

}  // namespace ostrel
