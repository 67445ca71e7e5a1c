// Common utilities: allocation, opening, the line dialogue, words, fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zemUtil.h"

namespace {

// A stream over `text` for the dialogue to read, and one to capture what it
// writes; both are temporary files.
struct Streams {
  // std::tmpfile opens for both writing and reading, which lets the constructor fill `in` and
  // written() read `out` back. The files vanish when the destructor closes them.
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  explicit Streams(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), in);
    // Moves back to the first byte, because the write left the position at the end; without this
    // the dialogue would see end of input at once. C also requires a reposition between writing
    // and reading one stream.
    std::rewind(in);
  }
  ~Streams() {
    std::fclose(in);
    std::fclose(out);
  }
  // Flushes and rewinds before switching `out` from writing to reading, then collects the whole
  // file from its start. Call it after the dialogue calls whose output is being checked.
  std::string written() {
    std::fflush(out);
    std::rewind(out);
    std::string s;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) s.append(buf, n);
    return s;
  }
};

// Takes ownership of a malloc-style word and copies it before freeing. A null becomes "<null>", so
// a missing word shows up as a failed comparison instead of building a string from a null pointer;
// free accepts null.
std::string takeWord(char* word) {
  std::string s = word ? word : "<null>";
  std::free(word);
  return s;
}

TEST(Memory, AllocateIsZeroFilledForEverySize) {
  // Size 0 is included because callers must get a non-null block even then; the largest, 1u << 22,
  // is 4 MiB.
  for (size_t size : {0u, 1u, 7u, 4096u, 1u << 22}) {
    auto* block = static_cast<unsigned char*>(memoryAllocate(size, "in test"));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << "size " << size << " byte " << i;
    std::free(block);
  }
}

TEST(Memory, ClearWritesEveryByteAndReturnsBlock) {
  char block[16] = {};
  EXPECT_EQ(memoryClear(block, sizeof block, 'x'), block);
  for (char c : block) EXPECT_EQ(c, 'x');
  EXPECT_EQ(memoryClear(block, 0, 'y'), block);  // size 0 writes nothing
  EXPECT_EQ(block[0], 'x');
}

// EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run. With a
// 64-bit size_t, static_cast<size_t>(-1) / 2 is 9223372036854775807, the number expected in the
// message.
TEST(MemoryDeathTest, RefusedRequestEndsWithMessage) {
  // A request no allocator can meet.
  EXPECT_EXIT(memoryAllocate(static_cast<size_t>(-1) / 2, "in huge"),
              ::testing::ExitedWithCode(1),
              "Memory Not Allocated in huge : size 9223372036854775807d\n$");
}

TEST(FileDeathTest, UnopenableFileEndsWithMessage) {
  EXPECT_EXIT(fileOpen("/nonexistent-dir/x.mrc", "r"), ::testing::ExitedWithCode(1),
              "^File not Opened : /nonexistent-dir/x.mrc mode r\n$");
}

// The fatal hook: a handler that throws turns every fatal path (the C++
// helpers, memoryAllocate, fileOpen) into an exception carrying the exact
// message, with nothing printed; NULL restores the default exit.
struct FatalThrown {
  std::string message;
};
[[noreturn]] void throwingHandler(const char* message) { throw FatalThrown{message}; }

// Takes a plain function pointer, so only lambdas without captures can be passed. The result stays
// "(returned)" if the call comes back without a fatal error, which no expected message equals.
std::string fatalMessageOf(void (*call)()) {
  const zemFatalHandler previous = zemSetFatalHandler(throwingHandler);
  std::string message = "(returned)";
  try {
    call();
  } catch (const FatalThrown& e) {
    message = e.message;
  }
  // Puts the earlier handler back so that later tests are not affected. The setter returns the
  // handler it replaced, so this also checks that throwingHandler was still installed after the
  // throw.
  EXPECT_EQ(zemSetFatalHandler(previous), throwingHandler);
  return message;
}

TEST(FatalHook, HandlerReceivesTheMessageOfEveryPath) {
  EXPECT_EQ(fatalMessageOf([] { memoryAllocate(static_cast<size_t>(-1) / 2, "in huge"); }),
            "Memory Not Allocated in huge : size 9223372036854775807d\n");
  EXPECT_EQ(fatalMessageOf([] { fileOpen("/nonexistent-dir/x.mrc", "r"); }),
            "File not Opened : /nonexistent-dir/x.mrc mode r\n");
  EXPECT_EQ(fatalMessageOf([] { zemFatal("plain\n"); }), "plain\n");
}

TEST(FatalHookDeathTest, DefaultRestoredByNull) {
  zemSetFatalHandler(throwingHandler);
  zemSetFatalHandler(nullptr);
  EXPECT_EXIT(zemFatal("the end\n"), ::testing::ExitedWithCode(1), "^the end\n$");
}

TEST(File, OpensExistingFile) {
  FILE* f = fileOpen("/dev/null", "r");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

// Words count from 1 and a run of separators acts as one: in "  a,,b " word 2 is "b", not an empty
// word between the commas. With no separators the whole text is word 1, and n = 0 finds nothing.
TEST(Words, NthWordTable) {
  struct Case {
    const char* text;
    long n;
    const char* separators;
    const char* expected;  // nullptr: not found
  } cases[] = {
      {"  a,,b ", 1, " ,", "a"},  {"  a,,b ", 2, " ,", "b"},  {"  a,,b ", 3, " ,", nullptr},
      {"abc", 1, "", "abc"},      {"", 1, " ", nullptr},      {"x y", 0, " ", nullptr},
      {"one\ttwo", 2, " \t", "two"}, {",,,", 1, ",", nullptr},
  };
  for (const Case& c : cases) {
    char* word = stringGetNthWord(c.text, c.n, c.separators);
    if (c.expected == nullptr) {
      EXPECT_EQ(word, nullptr) << c.text << " n=" << c.n;
    } else {
      EXPECT_EQ(takeWord(word), c.expected) << c.text << " n=" << c.n;
    }
  }
}

TEST(Words, NotFoundMessage) {
  ::testing::internal::CaptureStderr();
  // The text and the separators appear unaltered in the message: of the three spaces after "in",
  // two belong to "  a,,b ", and of the two after "exception", the second is the first separator.
  EXPECT_EQ(stringGetNthWord("  a,,b ", 3, " ,"), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "3th word not found in   a,,b : exception  ,\n");
}

TEST(Words, Conversions) {
  // Conversion uses the leading number and ignores what follows, so "12abc" gives 12; a word with
  // no leading digits gives 0.
  EXPECT_EQ(stringGetNthIntegerData("12abc", 1, " "), 12);
  EXPECT_EQ(stringGetNthIntegerData("x", 1, " "), 0);
  EXPECT_EQ(stringGetNthIntegerData("-7 99999999999", 1, " "), -7);
  EXPECT_EQ(stringGetNthIntegerData("-7 99999999999", 2, " "), 2147483647);  // 32-bit range
  EXPECT_DOUBLE_EQ(stringGetNthRealData("1.5e2,3", 1, ","), 150.0);
  EXPECT_DOUBLE_EQ(stringGetNthRealData("1.5e2,3", 2, ","), 3.0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(stringGetNthIntegerData("a", 2, " "), 0);  // missing word: 0 after the message
  EXPECT_EQ(stringGetNthRealData("", 1, " "), 0.0);
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
}

// The copy fills a field of n characters and never touches the byte after
// it: a guard byte behind the field stays as it was.
TEST(Words, BoundedCopyTable) {
  struct Case {
    const char* src;
    long n;
    // A terminator is written only when the source is shorter than n, and the rest is not padded:
    // "ab" with n = 4 sets bytes 0 to 2 and leaves byte 3 as '.'. "YOYS" fills its field and gets
    // no terminator. A null source acts like an empty one, and n of 0 or less writes nothing.
    const char* field;  // the 6 bytes of the buffer afterwards ('.' = untouched)
  } cases[] = {
      {"YOYS", 4, "YOYS.."},   {"ZXZEXTRA", 4, "ZXZE.."}, {"ab", 4, "ab\0..."},
      {"", 4, "\0....."},     {nullptr, 4, "\0....."},  {"abc", 0, "......"},
      {"abc", -3, "......"},   {"abcdef", 6, "abcdef"},
  };
  for (const Case& c : cases) {
    char buffer[7] = "......";
    EXPECT_EQ(stringCopy(buffer, c.src, c.n), buffer);
    // memcmp is needed because some expected fields contain a zero byte, where a string comparison
    // would stop before checking the untouched bytes.
    EXPECT_EQ(std::memcmp(buffer, c.field, 6), 0)
        << (c.src ? c.src : "(null)") << " n=" << c.n << ": " << std::string(buffer, 6);
  }
}

// Columns count from 1 and both ends are included, so 3..5 of "ABCDEFG" is "CDE". A last column
// past the end is clipped, while a reversed range or a start past the end gives an empty string,
// not null.
TEST(Fields, ColumnsTable) {
  struct Case {
    const char* text;
    long first, last;
    const char* expected;
  } cases[] = {
      {"ABCDEFG", 3, 5, "CDE"}, {"ABCDEFG", 4, 3, ""},  {"ABCDEFG", 1, 7, "ABCDEFG"},
      {"ABC", 2, 10, "BC"},     {"ABC", 5, 9, ""},      {"ABC", 9, 3, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(takeWord(stringGetWordFromField(c.text, c.first, c.last)), c.expected)
        << c.text << " " << c.first << ".." << c.last;
  }
  EXPECT_EQ(stringGetIntegerDataFromField("  12345", 3, 5), 123);
  EXPECT_DOUBLE_EQ(stringGetRealDataFromField("xx2.5yy", 3, 5), 2.5);
}

// A final line without a newline still counts as a line. Only the next call reports the end, by
// returning null and emptying the buffer.
TEST(Dialogue, LinesWithAndWithoutNewline) {
  Streams s("abc\nlast");
  char line[ZEM_LINE_MAX];
  EXPECT_STREQ(stringGetFromFile(line, nullptr, s.in, s.out, 3), "abc");
  EXPECT_STREQ(stringGetFromFile(line, nullptr, s.in, s.out, 3), "last");
  EXPECT_EQ(stringGetFromFile(line, nullptr, s.in, s.out, 3), nullptr);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(s.written(), "");  // mode 3 writes nothing
}

// Leading spaces are skipped, then a first character of n or N rejects the value; anything else
// accepts, including an empty answer. A tab is not skipped, so "\tn" accepts. Rejection starts
// again with the prompt and reads "other.mrc", confirmed by the final "y".
TEST(Dialogue, ConfirmationAnswers) {
  struct Case {
    const char* answer;
    bool accepted;
  } cases[] = {{"y", true}, {"yes", true}, {"", true}, {"\tn", true}, {"Y", true},
               {" n", false}, {"N", false}, {"no", false}, {"   nope", false}};
  for (const Case& c : cases) {
    Streams s(std::string("x.mrc\n") + c.answer + "\nother.mrc\ny\n");
    char line[ZEM_LINE_MAX];
    ASSERT_NE(stringGetFromFile(line, "In", s.in, s.out, 0), nullptr);
    if (c.accepted) {
      EXPECT_STREQ(line, "x.mrc") << "answer '" << c.answer << "'";
      EXPECT_EQ(s.written(), "In :In is x.mrc. OK? (y/n)");
    } else {
      EXPECT_STREQ(line, "other.mrc") << "answer '" << c.answer << "'";
      EXPECT_EQ(s.written(), "In :In is x.mrc. OK? (y/n)In :In is other.mrc. OK? (y/n)");
    }
  }
}

// Mode 0 prompts and confirms, 1 only prompts, 2 only confirms and 3 does neither. An empty or
// null name suppresses the prompt, but an empty one does not suppress the confirmation.
TEST(Dialogue, PromptAndConfirmationByMode) {
  struct Case {
    long mode;
    const char* name;
    const char* written;
  } cases[] = {
      {1, "In", "In :"},
      {2, "In", "In is v. OK? (y/n)"},
      {3, "In", ""},
      {0, "", " is v. OK? (y/n)"},  // no prompt without a name
      {1, nullptr, ""},
  };
  for (const Case& c : cases) {
    Streams s("v\ny\n");
    char line[ZEM_LINE_MAX];
    EXPECT_STREQ(stringGetFromFile(line, c.name, s.in, s.out, c.mode), "v");
    EXPECT_EQ(s.written(), c.written) << "mode " << c.mode;
  }
}

TEST(Dialogue, EndOfInputBeforeConfirmationAcceptsValue) {
  Streams s("x.mrc\n");
  char line[ZEM_LINE_MAX];
  EXPECT_STREQ(stringGetFromFile(line, "In", s.in, s.out, 0), "x.mrc");
}

// The buffer keeps ZEM_LINE_MAX - 1 characters plus the terminator. The other 101 characters and
// the newline must be consumed too, or the second call would return leftover a's instead of
// "next".
TEST(Dialogue, OverlongLineIsCutAndItsRestDropped) {
  const std::string longLine(ZEM_LINE_MAX + 100, 'a');
  Streams s(longLine + "\nnext\n");
  char line[ZEM_LINE_MAX];
  ASSERT_NE(stringGetFromFile(line, nullptr, s.in, s.out, 3), nullptr);
  EXPECT_EQ(std::strlen(line), static_cast<size_t>(ZEM_LINE_MAX - 1));
  EXPECT_STREQ(stringGetFromFile(line, nullptr, s.in, s.out, 3), "next");
}

// Skipped lines are those whose first non-blank character is '#', and those that are empty or hold
// only spaces and commas. A '#' later in the line is ordinary text, so "a # b" comes back whole.
TEST(Dialogue, SkippingComments) {
  Streams s("# header\n  #x\n\n , \na # b\nlast\n");
  char line[ZEM_LINE_MAX];
  EXPECT_STREQ(stringGetFromFileWithSkippingComment(line, nullptr, s.in, s.out, 3), "a # b");
  EXPECT_STREQ(stringGetFromFileWithSkippingComment(line, nullptr, s.in, s.out, 3), "last");
  EXPECT_EQ(stringGetFromFileWithSkippingComment(line, nullptr, s.in, s.out, 3), nullptr);
}

}  // namespace
