// The worker's sandbox, entered by a child of the test: what the kernel shows of it, what it
// refuses, and that drawing, text and every output type still work inside it and give the
// same bytes as outside.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Engine.h"
#include "ImageEncoders.h"
#include "MakePdf.h"
#include "RawPdf.h"
#include "Sandbox.h"
#include "TestSupport.h"
#include "Worker.h"

namespace {

using namespace rastmond;

// A child process that runs `body` and exits with what it returns, talking to the test
// through a pipe each way.
class Child {
 public:
  explicit Child(const std::function<int(int in, int out)>& body) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      close(down[1]);
      close(up[0]);
      _exit(body(down[0], up[1]));
    }
    close(down[0]);
    close(up[1]);
    FOut = down[1];
    FIn = up[0];
  }
  ~Child() {
    if (FOut >= 0) close(FOut);
    if (FIn >= 0) close(FIn);
    if (FPid > 0) Wait();
  }
  pid_t Pid() const { return FPid; }
  // Reads up to a newline (dropped) or the end.
  std::string Line() {
    std::string line;
    char c;
    while (read(FIn, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  std::string Rest() {
    std::string all;
    char buffer[1 << 16];
    ssize_t n;
    while ((n = read(FIn, buffer, sizeof buffer)) > 0) all.append(buffer, n);
    return all;
  }
  void Go() {
    close(FOut);
    FOut = -1;
  }
  int Wait() {
    int status = -1;
    while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
    return status;
  }

 private:
  pid_t FPid = -1;
  int FOut = -1, FIn = -1;
};

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string StatusField(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
  return "?";
}

std::string Namespace(const std::string& process, const char* kind) {
  char target[256] = {};
  const std::string link = "/proc/" + process + "/ns/" + kind;
  return readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

bool MayUnshare() {
  Child child([](int, int) { return unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1; });
  const int status = child.Wait();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Sandbox, KernelShowsItAndEveryEscapeIsRefused) {
  const std::string probeFile = "/tmp/rastmond-probe-";
  Child child([](int in, int out) {
    std::string why;
    if (!EnterSandbox(why)) {
      WriteAll(out, "failed: " + why + "\n");
      return 1;
    }
    WriteAll(out, "in\n");
    char c;
    while (read(in, &c, 1) > 0) {  // until the test has looked at the process
    }
    return WriteAll(out, std::string(SandboxProbe()) + "\n") ? 0 : 2;
  });
  ASSERT_GT(child.Pid(), 0);
  ASSERT_EQ(child.Line(), "in");
  EXPECT_EQ(StatusField(child.Pid(), "NoNewPrivs"), "\t1");
  EXPECT_EQ(StatusField(child.Pid(), "Seccomp"), "\t2");
  // Where a process like the child may make a user namespace (the system allows it, and the
  // process has one thread: not so in a child of a ThreadSanitizer build), it has no network.
  if (MayUnshare()) {
    EXPECT_NE(Namespace(std::to_string(child.Pid()), "net"), Namespace("self", "net"));
  }
  child.Go();
  EXPECT_EQ(child.Line(),
            "open=EPERM creat=EPERM socket-inet=EPERM socket-unix=EPERM mmap-exec=EPERM "
            "execve=EPERM fork=EPERM kill-parent=EPERM ptrace-parent=EPERM");
  const pid_t pid = child.Pid();
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct stat info;
  EXPECT_NE(stat((probeFile + std::to_string(pid)).c_str(), &info), 0);
}

// abort() signals the process itself, which the filter allows: a worker that aborts dies of
// SIGABRT, as the engine expects of a crash, not of the filter's refusal.
TEST(Sandbox, AbortStillEndsTheWorker) {
  Child child([](int, int) {
    std::string why;
    if (!EnterSandbox(why)) return 1;
    std::abort();
  });
  const int status = child.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
}

// Blocks for good on a pipe (made before the sandbox, which refuses pipes) whose write end
// the caller itself holds.
void BlockForever(const int (&never)[2]) {
  char c;
  while (read(never[0], &c, 1) != 0) {
  }
}

// The engine ends its workers with SIGKILL, and a worker dies with the thread that started it
// (the parent-death signal it set before entering): neither may be lost to the new user
// namespace.
TEST(Sandbox, TheHostStillEndsTheWorker) {
  Child killed([](int, int out) {
    int never[2];
    std::string why;
    if (pipe(never) != 0 || !EnterSandbox(why)) return 1;
    WriteAll(out, "in\n");
    BlockForever(never);
    return 2;
  });
  ASSERT_EQ(killed.Line(), "in");
  kill(killed.Pid(), SIGKILL);
  int status = killed.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  // The worker's parent ends; the orphan comes to the test, which waits for it.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  Child parent([](int, int out) {
    int ready[2], never[2];
    if (pipe(ready) != 0 || pipe(never) != 0) return 1;
    const pid_t worker = fork();
    if (worker == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      std::string why;
      if (EnterSandbox(why)) WriteAll(ready[1], "in\n");
      BlockForever(never);
      _exit(2);
    }
    char c;
    const bool in = read(ready[0], &c, 1) == 1;
    return in && WriteAll(out, std::to_string(worker) + "\n") ? 0 : 3;
  });
  const std::string worker = parent.Line();
  status = parent.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_FALSE(worker.empty());
  ASSERT_EQ(waitpid(std::stoi(worker), &status, 0), std::stoi(worker));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// One page with text in a non-embedded standard font (MuPDF's own copy is used), written by
// hand so that no font file is embedded.
std::string StandardFontPdf() {
  const std::string content =
      "BT /F1 18 Tf 20 100 Td (Standard Helvetica) Tj ET "
      "BT /F2 14 Tf 20 60 Td (Times and \\(Courier\\)) Tj /F3 10 Tf 0 -20 Td (mono) Tj ET "
      "0 0 1 rg 150 20 40 40 re f";
  RawPdf pdf;
  const int catalog = pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 201 151] /Contents 4 0 R /Resources << "
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> "
      "/F3 << /Type /Font /Subtype /TrueType /BaseFont /CourierNew >> >> >> >>");
  pdf.AddStream("", content);
  return pdf.Text(catalog);
}

// Every output type the engine makes, each spec a different path through the encoders.
std::vector<FormatSpec> EverySpec() {
  std::vector<FormatSpec> specs;
  const auto add = [&specs](FormatSpec::Kind kind, int gray = 0, int compression = 1) {
    FormatSpec spec;
    spec.kind = kind;
    spec.gray = gray;
    spec.compression = compression;
    spec.xdpi = spec.ydpi = 100;
    specs.push_back(spec);
  };
  add(FormatSpec::Jpeg);
  add(FormatSpec::Jpeg, 1);
  add(FormatSpec::Png);
  add(FormatSpec::Gif);
  add(FormatSpec::Bmp);
  add(FormatSpec::Pcx);
  add(FormatSpec::Tga);
  for (const int compression : {1, 5, 7, 8}) add(FormatSpec::Tiff, 0, compression);
  add(FormatSpec::Tiff, 1, 7);
  return specs;
}

// The page drawn as a worker draws it, then encoded band by band and joined into a file as
// the engine joins them (into memory here); "" when anything fails.
std::string PageFile(fz_context* ctx, fz_page* page, fz_display_list* list,
                     const FormatSpec& spec) {
  FormatStorage storage;
  const ImageFormat format = FormatOf(spec, storage);
  const bool gray = format.gray || (format.pageIsGray && format.pageIsGray(ctx, list));
  const fz_matrix scale = fz_scale(spec.xdpi / 72.0f, spec.ydpi / 72.0f);
  fz_pixmap* volatile pixmap = nullptr;
  fz_device* volatile device = nullptr;
  fz_try(ctx) {
    const fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), scale));
    pixmap = fz_new_pixmap_with_bbox(ctx, gray ? fz_device_gray(ctx) : fz_device_rgb(ctx), box,
                                     nullptr, 0);
    fz_clear_pixmap_with_value(ctx, pixmap, 255);
    device = fz_new_draw_device(ctx, fz_identity, pixmap);
    HookPictures(device, nullptr);
    fz_run_page(ctx, page, device, scale, nullptr);
    fz_close_device(ctx, device);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, device);
  }
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, pixmap);
    return "";
  }
  const PageShape shape{pixmap->w, pixmap->h, pixmap->n, spec.xdpi, spec.ydpi, 16};
  std::unique_ptr<PageEncoder> encoder = format.makeEncoder(shape, format.options);
  char* bytes = nullptr;
  std::size_t size = 0;
  FILE* file = open_memstream(&bytes, &size);
  bool ok = encoder && file;
  for (int band = 0, top = 0; ok && top < shape.height; ++band, top += shape.bandRows) {
    std::string chunk;
    ok = encoder->EncodeBand(band, pixmap->samples + std::ptrdiff_t(top) * pixmap->stride,
                             pixmap->stride, std::min(shape.bandRows, shape.height - top), chunk) &&
         encoder->Append(file, band, chunk);
  }
  ok = ok && encoder->Finish(file);
  if (file) std::fclose(file);
  std::string out = ok && size > 0 ? std::string(bytes, size) : "";
  std::free(bytes);
  fz_drop_pixmap(ctx, pixmap);
  return out;
}

std::string PageText(fz_context* ctx, fz_page* page) {
  std::string text;
  fz_stext_page* volatile stext = nullptr;
  fz_try(ctx) {
    fz_stext_options options{};
    stext = fz_new_stext_page_from_page(ctx, page, &options);
  }
  fz_catch(ctx) {
    return "";
  }
  for (fz_stext_block* block = stext->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
        char utf8[8];
        text.append(utf8, fz_runetochar(utf8, ch->c));
      }
      text += '\n';
    }
  }
  fz_drop_stext_page(ctx, stext);
  return text;
}

// Page `p` of `document` as text and in every output type, as records on `out`.
bool RenderPage(fz_context* ctx, fz_document* document, int p, std::ostream& out) {
  fz_page* volatile page = nullptr;
  fz_display_list* volatile list = nullptr;
  fz_try(ctx) {
    page = fz_load_page(ctx, document, p);
    list = fz_new_display_list_from_page(ctx, page);
  }
  fz_catch(ctx) {
    fz_drop_page(ctx, page);
    return false;
  }
  const std::string text = PageText(ctx, page);
  bool ok = !text.empty();
  out << "text " << text.size() << "\n" << text;
  for (const FormatSpec& spec : EverySpec()) {
    if (!ok) break;
    const std::string file = PageFile(ctx, page, list, spec);
    ok = !file.empty();
    out << "file " << spec.kind << "." << spec.gray << "." << spec.compression << " " << file.size()
        << "\n"
        << file;
  }
  fz_drop_display_list(ctx, list);
  fz_drop_page(ctx, page);
  return ok;
}

// Every page of every document (held in memory), one record after another; "" when anything
// fails.
std::string RenderAll(const std::vector<std::string>& documents) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) return "";
  fz_set_warning_callback(
      ctx, [](void*, const char*) {}, nullptr);
  fz_set_error_callback(
      ctx, [](void*, const char*) {}, nullptr);
  std::ostringstream out;
  bool ok = true;
  for (const std::string& pdf : documents) {
    fz_stream* volatile stream = nullptr;
    fz_document* volatile document = nullptr;
    volatile int pages = 0;
    fz_try(ctx) {
      stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
      document = &pdf_open_document_with_stream(ctx, stream)->super;
      pages = fz_count_pages(ctx, document);
    }
    fz_catch(ctx) {
      pages = -1;
    }
    ok = pages > 0;
    for (int p = 0; ok && p < pages; ++p) ok = RenderPage(ctx, document, p, out);
    fz_drop_document(ctx, document);
    fz_drop_stream(ctx, stream);
    if (!ok) break;
  }
  fz_drop_context(ctx);
  return ok ? out.str() : "";
}

// The descriptor sent on `socket` with SCM_RIGHTS, as the engine hands a worker its document.
bool SendDescriptor(int socket, int fd) {
  char byte = 'd';
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fd)] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof fd);
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  return sendmsg(socket, &message, 0) == 1;
}

int ReceiveDescriptor(int socket) {
  char byte;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(socket, &message, MSG_CMSG_CLOEXEC) != 1) return -1;
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (!header || header->cmsg_type != SCM_RIGHTS) return -1;
  int fd;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

// The document's bytes through a descriptor, mapped and read through stdio (which finds no
// fstat in the sandbox); "" when the two differ or either fails.
std::string ReadDescriptor(int fd) {
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size <= 0) return "";
  void* map = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return "";
  const std::string mapped(static_cast<const char*>(map), static_cast<std::size_t>(size));
  munmap(map, static_cast<std::size_t>(size));
  FILE* file = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "rb") : nullptr;
  if (!file) return "";
  std::string read;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) read.append(buffer, n);
  std::fclose(file);
  return read == mapped ? read : "";
}

// What proves the allow-list enough: inside the sandbox the worker receives a document as a
// descriptor and reads it, MuPDF reads it and one held in memory, draws and extracts text, and
// every encoder encodes, with a second thread at work; every byte must match the same work
// done outside.
TEST(Sandbox, DrawsTextAndEveryOutputTypeInside) {
  TempDir dir;
  const std::string made = (dir.Path() / "made.pdf").string();
  ASSERT_TRUE(MakePdf(made, {TestPage{201, 151, "", PhotoJpeg(120, 90, 3)},
                             TestPage{201, 151,
                                      "q 150 0 0 100 20 20 cm /Im1 Do Q "
                                      "BT /F1 12 Tf 10 130 Td (Gray photo) Tj ET",
                                      PhotoJpeg(64, 48, 1)}}));
  std::ifstream in(made, std::ios::binary);
  const std::vector<std::string> documents = {std::string(std::istreambuf_iterator<char>(in), {}),
                                              StandardFontPdf()};
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);

  Child child([&documents, &pair](int, int out) {
    close(pair[0]);
    std::string why;
    if (!EnterSandbox(why)) return 1;
    WriteAll(out, "in\n");
    const int fd = ReceiveDescriptor(pair[1]);
    const std::string received = fd >= 0 ? ReadDescriptor(fd) : "";
    if (received != documents[0]) return 2;
    std::string second;
    std::thread thread([&] { second = RenderAll({documents[1]}); });
    const std::string all = RenderAll({received, documents[1]});
    thread.join();
    return all.empty() || second.empty() ? 3 : WriteAll(out, all) ? 0 : 4;
  });
  close(pair[1]);
  ASSERT_EQ(child.Line(), "in");
  const int fd = open(made.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_TRUE(SendDescriptor(pair[0], fd));
  close(fd);
  close(pair[0]);
  const std::string inside = child.Rest();
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string outside = RenderAll(documents);
  ASSERT_FALSE(outside.empty());
  EXPECT_TRUE(inside == outside) << inside.size() << " bytes inside, " << outside.size()
                                 << " outside";
  EXPECT_NE(outside.find("Standard Helvetica"), std::string::npos);
  EXPECT_NE(outside.find("Times and (Courier)"), std::string::npos);
}

// Nothing of the program's environment reaches a worker but the sanitizers' options, and a
// sanitized worker never runs the leak check that the sandbox would make fail.
TEST(Sandbox, WorkerEnvironmentHoldsOnlySanitizerOptions) {
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string kept = asan ? asan : "";
  setenv("LD_PRELOAD", "/tmp/not-a-library.so", 1);
  setenv("ASAN_OPTIONS", "detect_leaks=1", 1);
  const std::vector<std::string> environment = WorkerEnvironment();
  unsetenv("LD_PRELOAD");
  if (asan)
    setenv("ASAN_OPTIONS", kept.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
  for (const std::string& variable : environment) {
    const std::string name = variable.substr(0, variable.find('='));
    EXPECT_TRUE(name == "ASAN_OPTIONS" || name == "UBSAN_OPTIONS" || name == "LSAN_OPTIONS" ||
                name == "TSAN_OPTIONS")
        << variable;
  }
#ifdef __SANITIZE_ADDRESS__
  EXPECT_NE(std::find(environment.begin(), environment.end(),
                      "ASAN_OPTIONS=detect_leaks=1:detect_leaks=0"),
            environment.end());
#elif !defined(__SANITIZE_THREAD__)
  EXPECT_TRUE(environment.empty());
#endif
}

}  // namespace
