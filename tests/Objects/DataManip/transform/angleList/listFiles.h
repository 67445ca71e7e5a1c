// Image files and text streams for the list readers' tests. Files are named
// after the running test and removed when the fixture goes; text streams
// are temporary files, positioned at their end as a writer leaves them.
#ifndef ZEM_TEST_LIST_FILES_H
#define ZEM_TEST_LIST_FILES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mrcImage.h"
#include "testImage.h"

struct ListFiles {
  std::vector<std::string> paths;
  std::vector<FILE*> streams;

  ~ListFiles() {
    for (const std::string& p : paths) std::remove(p.c_str());
    for (FILE* f : streams) std::fclose(f);
  }

  std::string path(const std::string& stem) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        ::testing::TempDir() + "zem_" + info->test_suite_name() + "_" + info->name() + "_" + stem;
    paths.push_back(name);
    return name;
  }

  // Writes `image` to a new file and returns its name.
  std::string image(const std::string& stem, TestImage& img) {
    const std::string p = path(stem + ".mrc");
    EXPECT_EQ(mrcFileWrite(img, p.c_str(), "in a test", 0), 0u);
    return p;
  }

  // A temporary text stream holding `text`, left at its end.
  FILE* text(const std::string& content) {
    FILE* f = std::tmpfile();
    std::fputs(content.c_str(), f);
    streams.push_back(f);
    return f;
  }
};

#endif
