// zemToolFiles.cpp — start-up, one-line failures, progress, list files and
// the temporary-name-then-rename writing of the zem tools (see zemTool.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "mrcFileMRC2014.h"
#include "mrcPixelLines.h"
#include "zemProgress.h"
#include "zemTool.h"
#include "zemUtil.h"

namespace {

std::string gProgram = "zem";
// Files from this size on take a second or more to read or write: a step
// line is shown for them on a terminal.
constexpr long long kLargeFileBytes = 256LL << 20;
bool gCleanupRegistered = false;
bool gProgressShown = false;
// The terminal that progress lines go to: standard error as it was at the
// start, when it is a terminal (nullptr otherwise). Its own stream, so the
// lines reach it also while the library's reports on standard error are
// caught.
FILE* gTerminal = nullptr;
mode_t gFileMode = 0644;

// The shared image options: how inputs are read (None: told from each file)
// and what outputs are written as.
mrcFileKindType gInputKind = mrcFileKindNone;
mrcFileKindType gOutputFormat = mrcFileKindMRC2014;

// What the first image read carries beside its pixels, handed on to the
// images written (see zemTool.h).
struct Carried {
  bool taken = false;
  int32_t sections = 0;
  std::vector<unsigned char> block;  // extended header
  unsigned char extType[4] = {0, 0, 0, 0};
  std::vector<mrcImageTailer> tailers;
};
Carried gCarried;

// Temporary files not yet renamed. A fixed table of plain C strings, so the
// signal handler can walk it without allocating.
constexpr int kMaxPending = 64;
char* gPending[kMaxPending];

// The folder of own copies made by zemToolImagesOwn and how many copies
// ("<folder>/<k>.mrc") it holds; plain storage for the signal handler.
char gScratch[4096];
volatile long gScratchCount = 0;

void scratchRemove() {
  if (gScratch[0] == '\0') return;
  char name[sizeof gScratch + 32];
  for (long k = 0; k < gScratchCount; ++k) {
    std::snprintf(name, sizeof name, "%s/%ld.mrc", gScratch, k);
    unlink(name);
  }
  rmdir(gScratch);
}

void removePending() {
  for (char*& name : gPending) {
    if (name != nullptr) {
      unlink(name);
      name = nullptr;  // the block is left to the end of the process
    }
  }
}

extern "C" void removePendingAtExit(void) {
  zemToolProgressEnd();  // a line of counts left open by the library
  removePending();
  scratchRemove();
  gScratch[0] = '\0';
}

extern "C" void removePendingOnSignal(int signal) {
  for (char* name : gPending) {
    if (name != nullptr) unlink(name);
  }
  scratchRemove();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void pendingAdd(char* name) {
  for (char*& slot : gPending) {
    if (slot == nullptr) {
      slot = name;
      return;
    }
  }
  unlink(name);
  zemToolFail("too many output files at once");
}

void pendingRemove(const char* name) {
  for (char*& slot : gPending) {
    if (slot == name) slot = nullptr;
  }
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The size of a file, or -1 when it cannot be found.
long long fileSize(const char* name) {
  struct stat st;
  if (stat(name, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

// Inputs are opened once. The first use of a name opens it (without
// waiting: a pipe with no writer would block an ordinary open) and refuses,
// with one line, anything but a regular file: a folder, a pipe or a device.
// The checks, the kind detection and the read all go through that one open
// file, so a name replaced between them (a rename over it) cannot mix two
// files. The library's readers take names: they are given the open file's
// own name in /proc/self/fd, which reaches the same file, not the path.
struct OpenInput {
  std::string name;
  int fd;
  std::string access;  // the name the library reads it by
  long long size;
};
std::vector<OpenInput> gInputs;

const OpenInput& inputOpen(const char* name) {
  for (const OpenInput& in : gInputs) {
    if (in.name == name) return in;
  }
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) zemToolFail("cannot open image file %s: %s", name, std::strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    zemToolFail("cannot open image file %s: %s", name, std::strerror(error));
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    zemToolFail("%s is a folder, not an image file", name);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    zemToolFail("%s is not a regular file (a pipe or a device); save it to a file first", name);
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::string access = "/proc/self/fd/" + std::to_string(fd);
  struct stat same;
  if (stat(access.c_str(), &same) != 0 || same.st_dev != st.st_dev || same.st_ino != st.st_ino) {
    access = name;  // no /proc: the library opens the name itself
  }
  gInputs.push_back({name, fd, access, static_cast<long long>(st.st_size)});
  return gInputs.back();
}

// Closes the input opened for `name`, if any.
void inputClose(const char* name) {
  for (auto it = gInputs.begin(); it != gInputs.end(); ++it) {
    if (it->name == name) {
      close(it->fd);
      gInputs.erase(it);
      return;
    }
  }
}

void openableCheck(const char* name) { inputOpen(name); }

// While the library runs, its own reports on standard error (mrcError's
// status names, informative lines) go to a scratch file instead, unless -v
// was given: a failure is then summed up in the tool's one line. The last
// line caught is kept for that summary.
int gSavedStderr = -1;
FILE* gCaught = nullptr;

void reportsCatch() {
  if (zemOptionsVerbose() > 0 || gSavedStderr >= 0) return;
  std::fflush(stderr);
  gCaught = std::tmpfile();
  if (gCaught == nullptr) return;
  gSavedStderr = dup(STDERR_FILENO);
  if (gSavedStderr < 0 || dup2(fileno(gCaught), STDERR_FILENO) < 0) {
    std::fclose(gCaught);
    gCaught = nullptr;
  }
}

// Standard error back to where it was; the last line caught, if any.
std::string reportsRelease() {
  std::string last;
  if (gSavedStderr < 0) return last;
  std::fflush(stderr);
  dup2(gSavedStderr, STDERR_FILENO);
  close(gSavedStderr);
  gSavedStderr = -1;
  if (gCaught != nullptr) {
    std::rewind(gCaught);
    char line[512];
    while (std::fgets(line, sizeof line, gCaught) != nullptr) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (!text.empty()) last = text;
    }
    std::fclose(gCaught);
    gCaught = nullptr;
  }
  return last;
}

// Catches the library's reports for the life of the object.
// Nested catchers share the outermost one's scratch file.
int gCatchDepth = 0;

class LibraryReports {
 public:
  LibraryReports() {
    if (gCatchDepth++ == 0) reportsCatch();
  }
  ~LibraryReports() {
    if (--gCatchDepth == 0) reportsRelease();
  }
  LibraryReports(const LibraryReports&) = delete;
  LibraryReports& operator=(const LibraryReports&) = delete;
};

// A fatal condition inside the library ends the tool with its one line.
extern "C" void fatalAsOneLine(const char* message) {
  std::string text = message != nullptr ? message : "";
  const std::string caught = reportsRelease();
  if (text.rfind("fatal error (reported", 0) == 0 && !caught.empty()) text = caught;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  zemToolFail("%s", text.c_str());
}

}  // namespace

namespace {

// The library's counts of long operations, shown as the tool's own
// progress line.
extern "C" void libraryProgress(const char* what, long done, long total, void* /*data*/) {
  zemToolProgress(what, done, total);
}

}  // namespace

extern "C" void zemToolStart(const char* argv0) {
  if (argv0 != nullptr && *argv0 != '\0') gProgram = baseOf(argv0);
  if (!gCleanupRegistered) {
    // Counted only when there is a terminal to show the counts on.
    if (isatty(STDERR_FILENO)) {
      const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
      gTerminal = fd >= 0 ? fdopen(fd, "w") : nullptr;
      if (gTerminal == nullptr && fd >= 0) close(fd);
    }
    if (gTerminal != nullptr) zemProgressHookSet(libraryProgress, nullptr);
    std::atexit(removePendingAtExit);
    signal(SIGINT, removePendingOnSignal);
    signal(SIGTERM, removePendingOnSignal);
    signal(SIGHUP, removePendingOnSignal);
    const mode_t mask = umask(0);
    umask(mask);
    gFileMode = 0666 & ~mask;
    gCleanupRegistered = true;
  }
}

namespace {

// "mrc2014" or "zem" as a kind; fails naming the option otherwise.
mrcFileKindType kindParse(const char* text, const char* option) {
  if (std::strcmp(text, "mrc2014") == 0) return mrcFileKindMRC2014;
  if (std::strcmp(text, "zem") == 0) return mrcFileKindOwn;
  zemToolFail("%s must be mrc2014 or zem: %s", option, text);
}

// Takes the values of the shared image options out of the tool's record.
void imageOptionsTake(const ZemProgramSpec* program, void* record) {
  for (size_t i = 0; i < program->count; ++i) {
    const ZemOptionSpec& row = program->options[i];
    if (row.valueName == nullptr || row.kind != ZemOptionText) continue;
    const bool kind = std::strcmp(row.valueName, "ImageKind") == 0;
    const bool format = std::strcmp(row.valueName, "ImageFormat") == 0;
    if (!kind && !format) continue;
    char*& value = *reinterpret_cast<char**>(static_cast<char*>(record) + row.valueOffset);
    if (value != nullptr) {
      const mrcFileKindType chosen = kindParse(value, kind ? "-kind" : "-f");
      if (kind) gInputKind = chosen;
      if (format) gOutputFormat = chosen;
    }
    std::free(value);
    value = nullptr;
  }
}

}  // namespace

extern "C" void zemToolOptions(const ZemProgramSpec* program, void* record, int argc,
                               char* argv[]) {
  zemToolStart(argc > 0 ? argv[0] : nullptr);
  zemOptionsInit(program, record);
  zemOptionsParseStrict(program, record, argc, argv);
  zemOptionsAskStrict(program, record);
  imageOptionsTake(program, record);
  zemSetFatalHandler(fatalAsOneLine);
}

extern "C" void zemToolReportsCatch(void) {
  if (gCatchDepth++ == 0) reportsCatch();
}

extern "C" void zemToolReportsRelease(void) {
  if (gCatchDepth > 0 && --gCatchDepth == 0) reportsRelease();
}

extern "C" int zemToolVerbose(void) { return zemOptionsVerbose(); }

extern "C" void zemToolRefuse(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  zemToolProgressEnd();
  zemOptionsRefuse(gProgram.c_str(), "%s", text);
}

extern "C" void zemToolImageKindSet(mrcFileKindType kind) { gInputKind = kind; }
extern "C" void zemToolImageFormatSet(mrcFileKindType format) { gOutputFormat = format; }

extern "C" const char* zemToolName(void) { return gProgram.c_str(); }

extern "C" void zemToolFail(const char* format, ...) {
  gCatchDepth = 0;
  reportsRelease();
  zemToolProgressEnd();
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", gProgram.c_str());
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::exit(1);
}

namespace {

// The length of the progress line on the terminal: a shorter line that
// replaces it is padded with blanks, so nothing of the longer one is left.
int gProgressLength = 0;

void progressLine(const std::string& text) {
  const int length = static_cast<int>(text.size()) - 1;  // without the '\r'
  std::fflush(stderr);
  std::fprintf(gTerminal, "%s%*s", text.c_str(), std::max(0, gProgressLength - length), "");
  std::fflush(gTerminal);
  gProgressLength = length;
  gProgressShown = true;
}

}  // namespace

extern "C" void zemToolProgress(const char* what, long done, long total) {
  if (gTerminal == nullptr) return;
  progressLine("\r" + std::string(what) + " " + std::to_string(done) + "/" + std::to_string(total));
}

extern "C" void zemToolStep(const char* what) {
  if (gTerminal == nullptr) return;
  progressLine("\r" + std::string(what) + "...");
}

extern "C" int zemToolProgressShown(void) { return gTerminal != nullptr ? 1 : 0; }

extern "C" void zemToolProgressEnd(void) {
  if (!gProgressShown || gTerminal == nullptr) return;
  std::fputc('\n', gTerminal);
  std::fflush(gTerminal);
  gProgressShown = false;
  gProgressLength = 0;
}

extern "C" long zemToolParseLong(const char* text, const char* what) {
  if (text == nullptr) zemToolFail("no value for %s", what);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE) {
    zemToolFail("%s is not a whole number: %s", what, text);
  }
  return value;
}

extern "C" double zemToolParseReal(const char* text, const char* what) {
  if (text == nullptr) zemToolFail("no value for %s", what);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value)) {
    zemToolFail("%s is not a number: %s", what, text);
  }
  return value;
}

extern "C" void zemToolSectionRange(const char* text, long sections, const char* file,
                                    long* first, long* last) {
  if (text == nullptr) {
    *first = *last = 0;
  } else if (std::strcmp(text, "all") == 0) {
    *first = 0;
    *last = sections - 1;
  } else if (const char* colon = std::strchr(text, ':')) {
    *first = zemToolParseLong(std::string(text, colon).c_str(), "section");
    *last = zemToolParseLong(colon + 1, "last section");
  } else {
    *first = *last = zemToolParseLong(text, "section");
  }
  if (*first < 0 || *last < *first || *last >= sections) {
    zemToolFail("sections %ld to %ld are not in %s (0 to %ld)", *first, *last, file, sections - 1);
  }
}

extern "C" char** zemToolListRead(const char* listFile, long* count) {
  FILE* in = std::fopen(listFile, "r");
  if (in == nullptr) zemToolFail("cannot open list file %s: %s", listFile, std::strerror(errno));
  std::vector<char*> names;
  char line[ZEM_LINE_MAX];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    const size_t length = std::strlen(line);
    if (length == sizeof line - 1 && line[length - 1] != '\n') {
      std::fclose(in);
      zemToolFail("line too long in list file %s", listFile);
    }
    const char* start = line + std::strspn(line, " \t\r\n");
    if (*start == '\0' || *start == '#') continue;
    const size_t wordLength = std::strcspn(start, " \t\r\n");
    char* name = static_cast<char*>(memoryAllocate(wordLength + 1, "in zemToolListRead"));
    std::memcpy(name, start, wordLength);
    names.push_back(name);
  }
  std::fclose(in);
  if (names.empty()) zemToolFail("list file %s names no file", listFile);
  char** list = static_cast<char**>(memoryAllocate(names.size() * sizeof(char*), "in zemToolListRead"));
  for (size_t i = 0; i < names.size(); ++i) list[i] = names[i];
  *count = static_cast<long>(names.size());
  return list;
}

extern "C" void zemToolListFree(char** names, long count) {
  if (names == nullptr) return;
  for (long i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
}

extern "C" void zemToolOutputNotInput(const char* output, const char* const* inputs, long count) {
  struct stat out;
  if (output == nullptr || stat(output, &out) != 0) return;
  for (long i = 0; i < count; ++i) {
    struct stat in;
    if (inputs[i] != nullptr && stat(inputs[i], &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
      zemToolFail("output %s is also an input; choose another name", output);
    }
  }
}

extern "C" void zemToolOutputBegin(zemToolOutput* out, const char* finalName, int openStream) {
  if (finalName == nullptr || *finalName == '\0') zemToolFail("no output name given");
  const std::string base = baseOf(finalName);
  if (base.empty() || base == "." || base == "..") zemToolFail("%s is not a file name", finalName);
  const std::string pattern = directoryOf(finalName) + "/." + base + ".XXXXXX";
  char* temp = static_cast<char*>(memoryAllocate(pattern.size() + 1, "in zemToolOutputBegin"));
  std::memcpy(temp, pattern.c_str(), pattern.size());
  const int fd = mkstemp(temp);
  if (fd < 0) {
    const int error = errno;
    std::free(temp);
    zemToolFail("cannot write %s: %s", finalName, std::strerror(error));
  }
  pendingAdd(temp);
  fchmod(fd, gFileMode);
  out->finalName = static_cast<char*>(memoryAllocate(std::strlen(finalName) + 1, "in zemToolOutputBegin"));
  std::strcpy(out->finalName, finalName);
  out->tempName = temp;
  out->stream = nullptr;
  if (openStream) {
    out->stream = fdopen(fd, "w");
    if (out->stream == nullptr) zemToolFail("cannot write %s: %s", finalName, std::strerror(errno));
  } else {
    close(fd);
  }
}

extern "C" void zemToolOutputCommit(zemToolOutput* out) {
  if (out->stream != nullptr) {
    const bool failed = std::ferror(out->stream) != 0;
    const bool closeFailed = std::fclose(out->stream) != 0;
    out->stream = nullptr;
    if (failed || closeFailed) zemToolFail("cannot write %s: %s", out->finalName, std::strerror(errno));
  }
  if (std::rename(out->tempName, out->finalName) != 0) {
    zemToolFail("cannot write %s: %s", out->finalName, std::strerror(errno));
  }
  pendingRemove(out->tempName);
  std::free(out->tempName);
  std::free(out->finalName);
  out->tempName = out->finalName = nullptr;
}

namespace {

// While alive, what the library writes on standard output (the "BYTESWAP"
// line of a file of the other byte order) goes to standard error instead:
// standard output carries the tool's own product (a table, JSON).
class StdoutToStderr {
 public:
  StdoutToStderr() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    if (saved_ >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  ~StdoutToStderr() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  StdoutToStderr(const StdoutToStderr&) = delete;
  StdoutToStderr& operator=(const StdoutToStderr&) = delete;

 private:
  int saved_;
};

// Checks a Zem image file without reading its pixels: it opens, holds a
// whole header of a known mode and sizes, and is long enough for the pixels
// the header announces. Fails with one line naming the file.
void ownImageCheck(const char* name, const std::string& message) {
  const OpenInput input = inputOpen(name);
  const long long size = input.size;
  if (size < MRC_HEADER_BYTES) {
    zemToolFail("%s is not an image file: %lld bytes, shorter than a header", name, size);
  }
  mrcImage header;
  std::memset(&header, 0, sizeof header);
  LibraryReports reports;
  const mrcStatusType headerStatus = mrcHeaderRead(&header, input.access.c_str(), message.c_str(), 0);
  // Sizes as the file gives them, before the library replaces a 0 by 1.
  const mrcImageParaTypeIntegerCoord n = header.Header.Cont.N;
  const mrcStatusType sizeStatus = mrcHiddenDataSet(&header, 0);
  std::free(header.SymmetryOperator);
  if (mrcStatusIsError(headerStatus)) zemToolFail("cannot read the header of %s", name);
  if (n.x <= 0 || n.y <= 0 || n.z <= 0) {
    zemToolFail("%s is not an image file: its header gives %d x %d x %d pixels", name, n.x, n.y,
                n.z);
  }
  if (mrcStatusIsError(sizeStatus) || mrcStatusIsError(header.status)) {
    zemToolFail("%s is not an image file of a known pixel mode and size (mode %d, %d x %d x %d)",
                name, header.Header.Cont.Mode, n.x, n.y, n.z);
  }
  const long long needed = static_cast<long long>(header.ImageOffset) + header.BytePerImage;
  if (size < needed) {
    zemToolFail("%s is cut short: %lld bytes, the header announces %lld", name, size, needed);
  }
}

// The sizes an exchange file's header gives (in the file's byte order, as
// far as the mode word tells it): a header of zero or negative sizes is no
// image, whatever its kind, and is refused as an own file's is.
void exchangeSizesCheck(const char* name) {
  int32_t words[4] = {0, 0, 0, 0};
  if (pread(inputOpen(name).fd, words, sizeof words, 0) != static_cast<ssize_t>(sizeof words)) {
    return;  // the reader reports it
  }
  const auto swapped = [](int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return static_cast<int32_t>((u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24));
  };
  const uint32_t mode = static_cast<uint32_t>(words[3]);
  if ((mode & 0xffu) == 0 && (mode >> 24) != 0) {
    for (int32_t& w : words) w = swapped(w);
  }
  if (words[0] <= 0 || words[1] <= 0 || words[2] <= 0) {
    zemToolFail("%s is not an image file: its header gives %d x %d x %d pixels", name, words[0],
                words[1], words[2]);
  }
}

// The kind a file is read as: the one forced with -kind, else its own.
mrcFileKindType kindOf(const char* name) {
  return gInputKind != mrcFileKindNone ? gInputKind : mrcFileKind(inputOpen(name).access.c_str());
}

constexpr int kWordExtType = 26;  // EXTTYP of the exchange header
constexpr int kWordRms = 54;      // ARMS of a CCP4 header
constexpr unsigned char kMark[4] = {'M', 'A', 'P', ' '};

bool hasMark(const mrcImage* image) {
  return std::memcmp(image->Header.All + 208, kMark, 4) == 0;
}

bool hasBlock(const mrcImage* image) {
  return image->flagCCP4 != 0 && image->Header.Cont.NSYMBT > 0 && image->SymmetryOperator != nullptr;
}

// Keeps what the first image read carries beside its pixels.
void carriedTake(const mrcImage* image) {
  if (gCarried.taken) return;
  gCarried.taken = true;
  gCarried.sections = image->Header.Cont.N.z;
  if (hasBlock(image)) {
    const auto* block = reinterpret_cast<const unsigned char*>(image->SymmetryOperator);
    gCarried.block.assign(block, block + image->Header.Cont.NSYMBT);
    std::memcpy(gCarried.extType, image->Header.All + 4 * kWordExtType, 4);
  }
  if (image->Tailer != nullptr && image->numTailer > 0) {
    gCarried.tailers.assign(image->Tailer, image->Tailer + image->numTailer);
  }
}

// Gives an image about to be written what the first input carried, where
// it has none of its own and as many sections. An own file holds an
// extended header only behind a CCP4 header ("MAP "), where readers look.
void carriedGive(mrcImage* image, bool own) {
  if (!gCarried.taken || image->Header.Cont.N.z != gCarried.sections) return;
  if (!gCarried.block.empty() && !hasBlock(image) && (!own || hasMark(image))) {
    image->SymmetryOperator = static_cast<mrcImageSymmetryOperator*>(
        memoryAllocate(gCarried.block.size(), "in zemToolImageWrite"));
    std::memcpy(image->SymmetryOperator, gCarried.block.data(), gCarried.block.size());
    image->Header.Cont.NSYMBT = static_cast<mrcImageParaTypeInteger>(gCarried.block.size());
    image->flagCCP4 = 1;
    std::memcpy(image->Header.All + 4 * kWordExtType, gCarried.extType, 4);
  }
  if (!gCarried.tailers.empty() && (image->Tailer == nullptr || image->numTailer == 0)) {
    std::free(image->Tailer);
    image->numTailer = static_cast<mrcImageParaTypeInteger>(gCarried.tailers.size());
    mrcTailerInit(image, 0);
    std::memcpy(image->Tailer, gCarried.tailers.data(),
                gCarried.tailers.size() * sizeof(mrcImageTailer));
  }
}

// The RMS deviation from the mean of a real image's pixels (their real
// parts), read a line at a time through the typed pixel engine; sums in
// the order x, y, z.
double rmsOf(mrcImage* image) {
  zem::PixelLines lines;
  if (!zem::pixelLinesOf(image, &lines)) return 0.0;
  const int64_t nx = lines.layout.nx, ny = lines.layout.ny, nz = lines.layout.nz;
  const int64_t bands = lines.bands;
  std::vector<double> line(static_cast<size_t>(nx * bands));
  double sum = 0.0, sum2 = 0.0;
  for (int64_t z = 0; z < nz; ++z) {
    for (int64_t y = 0; y < ny; ++y) {
      lines.load(lines.lineStart(y, z), nx * bands, line.data());
      for (int64_t x = 0; x < nx; ++x) {
        const double v = line[static_cast<size_t>(x * bands)];
        sum += v;
        sum2 += v * v;
      }
    }
  }
  const double count = static_cast<double>(nx) * static_cast<double>(ny) * static_cast<double>(nz);
  const double mean = sum / count;
  return std::sqrt(std::max(0.0, sum2 / count - mean * mean));
}

// Why a write of `expected` bytes to `name` fell short: the error the
// system gave, or a full device found by its free space.
std::string writeCause(const char* name, int error, long long expected) {
  if (error == ENOSPC) return std::strerror(ENOSPC);
  struct statvfs fs;
  const long long written = fileSize(name);
  if (statvfs(directoryOf(name).c_str(), &fs) == 0 &&
      static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize) <
          expected - (written > 0 ? written : 0)) {
    return std::strerror(ENOSPC);
  }
  if (error != 0) return std::strerror(error);
  return "written " + std::to_string(written < 0 ? 0 : written) + " of " +
         std::to_string(expected) + " bytes";
}

}  // namespace

extern "C" void zemToolInputCheck(const char* name) { openableCheck(name); }

extern "C" mrcFileKindType zemToolImageKind(const char* name) {
  return mrcFileKind(inputOpen(name).access.c_str());
}

extern "C" void zemToolImageCheck(const char* name) {
  openableCheck(name);
  if (kindOf(name) == mrcFileKindMRC2014) {
    zemToolFail("%s is an MRC2014 file; convert it first (zem convert)", name);
  }
  const std::string message = "in " + gProgram;
  {
    StdoutToStderr libraryLines;
    ownImageCheck(name, message);
  }
  inputClose(name);
}

extern "C" long zemToolImagesOwn(char** names, long count) {
  long copies = 0;
  for (long i = 0; i < count; ++i) {
    openableCheck(names[i]);
    if (kindOf(names[i]) != mrcFileKindMRC2014) {
      const std::string message = "in " + gProgram;
      {
        StdoutToStderr libraryLines;
        ownImageCheck(names[i], message);
      }
      inputClose(names[i]);
      continue;
    }
    if (gScratch[0] == '\0') {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zem-XXXXXX";
      if (pattern.size() >= sizeof gScratch) pattern = "/tmp/zem-XXXXXX";
      std::memcpy(gScratch, pattern.c_str(), pattern.size() + 1);
      if (mkdtemp(gScratch) == nullptr) {
        gScratch[0] = '\0';
        zemToolFail("cannot make a temporary folder for %s: %s", names[i], std::strerror(errno));
      }
    }
    mrcImage image;
    zemToolImageRead(&image, names[i]);
    const std::string copy = std::string(gScratch) + "/" + std::to_string(gScratchCount) + ".mrc";
    gScratchCount = gScratchCount + 1;
    const mrcStatusType status = mrcFileWrite(&image, copy.c_str(), ("in " + gProgram).c_str(), 0);
    zemToolImageRelease(&image);
    if (mrcStatusIsError(status)) zemToolFail("cannot make an own copy of %s in %s", names[i], gScratch);
    std::free(names[i]);
    names[i] = static_cast<char*>(memoryAllocate(copy.size() + 1, "in zemToolImagesOwn"));
    std::memcpy(names[i], copy.c_str(), copy.size() + 1);
    ++copies;
  }
  return copies;
}

namespace {

void imageRead(mrcImage* image, const char* name) {
  const std::string message = "in " + gProgram;
  StdoutToStderr libraryLines;
  LibraryReports reports;
  if (kindOf(name) == mrcFileKindMRC2014) {
    // The exchange reader checks the sizes against the file before it
    // allocates, and reads the cell lengths as pixel lengths.
    exchangeSizesCheck(name);
    std::memset(image, 0, sizeof *image);
    const std::string access = inputOpen(name).access;
    if (mrcStatusIsError(mrcFileReadMRC2014(image, access.c_str(), message.c_str(), 0)) ||
        image->Image == nullptr) {
      zemToolFail("cannot read MRC2014 file %s", name);
    }
    carriedTake(image);
    return;
  }
  // Zem's own file: the header alone first, so the pixel buffer is allocated
  // only for a file that holds the pixels its header announces.
  ownImageCheck(name, message);
  std::memset(image, 0, sizeof *image);
  const std::string access = inputOpen(name).access;
  const mrcStatusType status = mrcFileRead(image, access.c_str(), message.c_str(), 0);
  if (mrcStatusIsError(status) || mrcStatusIsError(image->status) || image->Image == nullptr) {
    zemToolFail("cannot read image file %s", name);
  }
  carriedTake(image);
}

}  // namespace

extern "C" void zemToolImageRead(mrcImage* image, const char* name) {
  // The step line goes out before the library's lines are caught.
  const bool large = inputOpen(name).size >= kLargeFileBytes;
  if (large) zemToolStep(("reading " + baseOf(name)).c_str());
  imageRead(image, name);
  zemToolProgressEnd();  // the step line, or the library's counts of a large read
  inputClose(name);
}

extern "C" void zemToolImageWrite(mrcImage* image, const char* name) {
  const bool own = gOutputFormat == mrcFileKindOwn;
  carriedGive(image, own);
  zemToolOutput out;
  zemToolOutputBegin(&out, name, 0);
  const std::string message = "in " + gProgram;
  if (!own) {
    const long mode = image->Header.Cont.Mode;
    mrcStatusType status;
    int error;
    {
      LibraryReports reports;
      errno = 0;
      status = mrcFileWriteMRC2014(image, out.tempName, message.c_str(), 0);
      error = errno;
    }
    zemToolProgressEnd();  // the library's counts of a large write
    if (status == mrcStatusImageModeNotSupported) {
      zemToolFail("cannot write image file %s as MRC2014 (mode %ld; -f zem writes every mode)",
                  name, mode);
    }
    if (mrcStatusIsError(status)) {
      const long long expected = 1024LL + image->BytePerImage;
      zemToolFail("cannot write image file %s: %s", name,
                  writeCause(out.tempName, error, expected).c_str());
    }
    zemToolOutputCommit(&out);
    return;
  }
  // A CCP4 header carries the RMS beside the statistics mrcFileWrite sets.
  if (hasMark(image) && IsImage(image, message.c_str(), 0)) {
    image->Header.Real[kWordRms] = static_cast<float>(rmsOf(image));
  }
  mrcStatusType status;
  int error;
  const bool large = image->BytePerImage >= kLargeFileBytes;
  if (large) zemToolStep(("writing " + baseOf(name)).c_str());
  {
    LibraryReports reports;
    errno = 0;
    status = mrcFileWrite(image, out.tempName, message.c_str(), 0);
    error = errno;
  }
  zemToolProgressEnd();  // the step line, or the library's counts
  // A write cut short (a full disk) shows in the size of what was written.
  const long long expected = static_cast<long long>(image->ImageOffset) + image->BytePerImage +
                             static_cast<long long>(image->numTailer) * MRC_TAILER_BYTES;
  if (mrcStatusIsError(status) || fileSize(out.tempName) < expected) {
    zemToolFail("cannot write image file %s: %s", name,
                writeCause(out.tempName, error, expected).c_str());
  }
  zemToolOutputCommit(&out);
}

extern "C" void zemToolImageRelease(mrcImage* image) {
  if (image->Image != nullptr) mrcImageFree(image, "in zemToolImageRelease");
  std::free(image->Tailer);
  std::free(image->SymmetryOperator);
  image->Tailer = nullptr;
  image->SymmetryOperator = nullptr;
  image->numTailer = 0;
}

extern "C" mrcImage* zemToolImageListRead(const char* listFile, long* count) {
  char** names = zemToolListRead(listFile, count);
  mrcImage* images = static_cast<mrcImage*>(
      memoryAllocate(static_cast<size_t>(*count) * sizeof(mrcImage), "in zemToolImageListRead"));
  for (long i = 0; i < *count; ++i) {
    zemToolImageRead(&images[i], names[i]);
    const mrcImageParaTypeIntegerCoord& n = images[i].Header.Cont.N;
    const mrcImageParaTypeIntegerCoord& n0 = images[0].Header.Cont.N;
    if (!IsImage(&images[i], ("in " + gProgram).c_str(), 0)) {
      zemToolFail("%s is not a real-space image", names[i]);
    }
    if (n.x != n0.x || n.y != n0.y || n.z != n0.z) {
      zemToolFail("%s differs in size from %s", names[i], names[0]);
    }
    zemToolProgress("images", i + 1, *count);
  }
  zemToolProgressEnd();
  zemToolListFree(names, *count);
  return images;
}

extern "C" void zemToolImageListRelease(mrcImage* images, long count) {
  for (long i = 0; i < count; ++i) zemToolImageRelease(&images[i]);
  std::free(images);
}
