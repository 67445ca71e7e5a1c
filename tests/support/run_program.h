// Runs a program as a real process for tests: in a given directory, with a
// given standard input, capturing standard output, standard error and the
// exit status.
#ifndef ZEM_TEST_RUN_PROGRAM_H
#define ZEM_TEST_RUN_PROGRAM_H

#include <string>
#include <vector>

namespace zemtest {

struct RunResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::string& directory);

// A fresh temporary directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace zemtest

#endif
