// Fuzzes the option parser through the program skeleton's own table
// (argCheck of cli-skeleton.c, compiled into this harness without its
// main): the input, split at NUL bytes, is the argument vector after the
// program name. "-h" and "-html" end in the exit hook like any fatal exit.
// The parser appends every command line to ".ZemLog" in the current
// directory, the harness's own; the log is emptied now and then.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "commandLineInfo.h"
#include "fuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string& dir = zem::fuzz::workDir();  // the current directory
  (void)dir;
  static unsigned runs = 0;
  if (++runs % 4096 == 0) unlink(".ZemLog");
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  size_t from = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      words.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
  if (words.size() > 64) return -1;
  std::vector<char*> argv;
  static char program[] = "cli-skeleton";
  argv.push_back(program);
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  commandLineInfo info;
  init0(&info);
  zem::fuzz::runTarget([&] { argCheck(&info, static_cast<int>(argv.size() - 1), argv.data()); });
  std::free(info.In);
  std::free(info.Out);
  std::free(info.configFile);
  return 0;
}
