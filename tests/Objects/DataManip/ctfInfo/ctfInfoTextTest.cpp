// The CTF parameter text: reading (heads, separators, keys, envelope lines
// and the row counter), writing (the exact line layout) and round trips.
#include "ctfInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A stream that holds `text`, positioned at its start.
FILE* streamOf(const std::string& text) {
  // The temporary file is opened for update and disappears when it is closed. The rewind is
  // required between writing and reading the same stream, besides setting the position.
  FILE* stream = std::tmpfile();
  std::fputs(text.c_str(), stream);
  std::rewind(stream);
  return stream;
}

// Reads `text` into `ctf`; returns what went to standard error.
std::string readText(const std::string& text, ctfInfo* ctf, const char* head = "") {
  FILE* stream = streamOf(text);
  // Capturing starts just before the read and ends after the stream is closed, so the returned
  // text belongs to this one call. Tables that the read allocates in `ctf` remain the caller's to
  // release.
  testing::internal::CaptureStderr();
  ctfInfoRead(stream, ctf, head, 0);
  std::fclose(stream);
  return testing::internal::GetCapturedStderr();
}

std::string writtenText(const ctfInfo& ctf, const char* head) {
  FILE* stream = std::tmpfile();
  ctfInfoWrite(stream, head, 0, ctf);
  std::string text;
  std::rewind(stream);
  // `c` is an int so that EOF stays distinct from every byte value. The rewind above also switches
  // the stream from writing to reading.
  for (int c; (c = std::fgetc(stream)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(stream);
  return text;
}

// For tables that the reader allocated, not for records pointing at local arrays. Absent blocks
// are null, which free accepts, and the reset lets a record be released again or reused for
// another read.
void releaseTables(ctfInfo* ctf) {
  std::free(ctf->MolecEnvTable.filename);
  std::free(ctf->MolecEnvTable.R);
  std::free(ctf->MolecEnvTable.Envelope);
  ctf->MolecEnvTable = molecularEnvelope{};
}

// A record with every keyed field set to a value that six significant
// digits carry exactly.
ctfInfo sampleRecord() {
  ctfInfo c;
  std::memset(&c, 0, sizeof c);  // padding too: records are compared bytewise
  c.I0 = 2;
  c.Isignal = 2;
  c.Magnification = 40000;
  c.defocus = 15000;
  c.ratioOfAmpToPhase = 0.1f;
  c.Cs = 2.7f;
  c.Cc = 2.2f;
  c.dE = 0.7f;
  c.Ain = 0.02f;
  c.MTFMode = ctfInfoMTFModeBoth;
  c.BofMTF = 1.5f;
  c.BofMTF2 = 0.25f;
  c.flagVibration = 1;
  c.BofVibration = 0.5f;
  c.flagWhiteNoise = 1;
  c.WhiteNoise = 0.3f;
  // Formed from I0 and WhiteNoise just as the writer derives it (2 x 0.3 = 0.6). Any other value
  // would not survive the round trip, because the written line does not come from this field.
  c.Inoise = c.I0 * c.WhiteNoise;
  c.flagWhiteNoise2 = 0;
  c.WhiteNoise2 = 0.125f;
  c.Inoise2 = c.I0 * c.WhiteNoise2;
  c.flagMolecEnvTable = 0;
  c.MolecEnv = 0.75f;
  c.defocus2D[0] = 14000;
  c.defocus2D[1] = 16000;
  c.defocus0axis = 30;
  c.kV = 300;
  c.flagWin = 1;
  c.CutLow = 0.2f;
  c.CutHigh = 0.25f;
  return c;
}

TEST(CtfInfoRead, SeparatorsInAnyMix) {
  // Blank, colon, comma and tab separate words in any number and order, and may also lead the
  // line. The last text has no newline, so an unterminated final line must be read as well.
  for (const char* line : {"defocus: 12000\n", "defocus 12000\n", "defocus,12000\n",
                           "  defocus:\t12000\n", "defocus:, \t 12000"}) {
    ctfInfo c{};
    readText(line, &c);
    EXPECT_EQ(c.defocus, 12000.0f) << line;
  }
}

TEST(CtfInfoRead, HeadSelectsLinesAndIsEchoed) {
  ctfInfo c{};
  c.kV = 100;
  // The four-character head is cut off before the key is looked up: `ctf.kV` sets kV, while `kV`
  // and `ct` do not match and are ignored. The echo shows the word and its first four characters,
  // or the entire word if it is shorter.
  const std::string err = readText("kV: 200\nctf.Cs: 2\nctf.kV: 300\nct 5\nctf.unknown 1\n", &c,
                                   "ctf.");
  EXPECT_EQ(c.kV, 300.0f);
  EXPECT_EQ(c.Cs, 2.0f);
  // Every line with a first word is echoed with its head part, also the
  // ignored ones; unknown keys add nothing else.
  EXPECT_EQ(err, "kV kV\nctf.Cs ctf.\nctf.kV ctf.\nct ct\nctf.unknown ctf.\n");
}

TEST(CtfInfoRead, LongHeadComparesItsFirstEightCharacters) {
  ctfInfo c{};
  // 'parametex' matches the 9-character head 'parameter'; the key starts at
  // the tenth character. 'paramete' is shorter than the head: no match.
  const std::string err =
      readText("parametexdefocus 5\nparameterCs 3\nparamete 7\nparamXtercc 1\n", &c, "parameter");
  EXPECT_EQ(c.defocus, 5.0f);
  EXPECT_EQ(c.Cs, 3.0f);
  EXPECT_EQ(err,
            "parametexdefocus parametex\nparameterCs parameter\nparamete paramete\n"
            "paramXtercc paramXter\n");
}

TEST(CtfInfoRead, EmptyLinesAreSkippedAndReadingGoesOn) {
  ctfInfo c{};
  // A line made up of separators counts as empty, like one with no characters. Both are reported
  // and skipped, and the Cs line after them must still take effect. With an empty head the echoed
  // head part is empty too, which leaves `Cs ` with its trailing blank.
  const std::string err = readText("\n :, \t\nCs 2.5\n", &c);
  EXPECT_EQ(c.Cs, 2.5f);
  EXPECT_EQ(err,
            "1th word not found in : exception : ,\t\nskip\n"
            "1th word not found in  :, \t: exception : ,\t\nskip\n"
            "Cs \n");
}

TEST(CtfInfoReadDeathTest, HeadWithoutKeyEndsTheProcess) {
  for (const char* head : {"ctf.", "parameter"}) {
    // Both lines hold a word that matches the head and leaves no key behind it. In the first the
    // colon ends the word; in the second `parametex` matches `parameter` because the ninth
    // character is not compared.
    const std::string line = std::string(head) == "ctf." ? "ctf.:5\n" : "parametex 5\n";
    EXPECT_EXIT(
        {
          ctfInfo c{};
          FILE* stream = streamOf(line);
          ctfInfoRead(stream, &c, head, 0);
        },
        testing::ExitedWithCode(1), "SSWITCH Error\n")
        << head;
  }
}

TEST(CtfInfoRead, OnlyKeyedLinesChangeTheRecord) {
  ctfInfo before;
  // The table pointers are filled with the pattern too and point nowhere, so the text read into
  // this record must hold no envelope lines.
  std::memset(&before, 0x5a, sizeof before);  // every field a recognisable value
  before.flagAstigmatism = 1;
  ctfInfo after = before;
  readText("I: 2\nSN: 0.5\n", &after);
  EXPECT_EQ(after.I0, 2.0f);
  EXPECT_EQ(after.WhiteNoise, 0.5f);
  EXPECT_EQ(after.flagAstigmatism, 0);  // always cleared at the start
  after.I0 = before.I0;
  after.WhiteNoise = before.WhiteNoise;
  after.flagAstigmatism = before.flagAstigmatism;
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

  // Written back, the noise intensity is derived from I and SN.
  ctfInfo c{};
  // Stale values that must not reach the text. The writer puts I0 = 2 on the Isignal line and 2 x
  // 0.5 = 1 on the Inoise line.
  c.Inoise = 99;
  c.Isignal = 42;
  readText("I: 2\nSN: 0.5\n", &c);
  const std::string text = writtenText(c, "");
  EXPECT_NE(text.find("Isignal:                     2\n"), std::string::npos);
  EXPECT_NE(text.find("Inoise:                      1\n"), std::string::npos);
}

TEST(CtfInfoRead, AstigmatismKeysSetTheFlag) {
  // One of the three keys is enough to set the flag; the other two values may be missing from the
  // text.
  for (const char* line : {"defocus2D0 1\n", "defocus2D1 1\n", "defocus0axis 1\n"}) {
    ctfInfo c{};
    readText(line, &c);
    EXPECT_EQ(c.flagAstigmatism, 1) << line;
  }
  ctfInfo c{};
  // The flag starts at 1, and a text without astigmatism keys must leave it at 0. A record that is
  // read again therefore does not keep the astigmatism state of the earlier text.
  c.flagAstigmatism = 1;
  readText("defocus 1\n", &c);
  EXPECT_EQ(c.flagAstigmatism, 0);
}

TEST(CtfInfoWrite, LinesByteForByte) {
  ctfInfo c = sampleRecord();
  c.Inoise = 0;  // the written noise intensities are derived, not copied
  c.Isignal = 0;
  // Widths and trailing blanks are part of the layout: the flagSN, flagSN2 and flagWin lines end
  // in two blanks, and the flagMolecEnvTable number ends further right than the others. With that
  // flag at 0, a single MolecEnv line stands where the table would be.
  EXPECT_EQ(writtenText(c, "ctf."),
            "ctf.I:                           2\n"
            "ctf.Isignal:                     2\n"
            "ctf.Magnification:           40000\n"
            "ctf.defocus:                 15000\n"
            "ctf.AoverP:                    0.1\n"
            "ctf.Cs:                        2.7\n"
            "ctf.Cc:                        2.2\n"
            "ctf.dE:                        0.7\n"
            "ctf.Ai:                       0.02\n"
            "ctf.MTFMode:                     2\n"
            "ctf.MTF:                       1.5\n"
            "ctf.MTF2:                     0.25\n"
            "ctf.flagVibration:               1\n"
            "ctf.BofVibration:              0.5\n"
            "ctf.flagSN:                      1  \n"
            "ctf.SN:                        0.3\n"
            "ctf.Inoise:                    0.6\n"
            "ctf.flagSN2:                     0  \n"
            "ctf.SN2:                     0.125\n"
            "ctf.Inoise2:                  0.25\n"
            "ctf.flagMolecEnvTable:               0\n"
            "ctf.MolecEnv:                 0.75\n"
            "ctf.defocus2D0:              14000\n"
            "ctf.defocus2D1:              16000\n"
            "ctf.defocus0axis:               30\n"
            "ctf.kV:                        300\n"
            "ctf.flagWin:                     1  \n"
            "ctf.CutLow:                    0.2\n"
            "ctf.CutHigh:                  0.25\n");
}

TEST(CtfInfoWrite, NoiseProductsAreFormedInFloat) {
  ctfInfo c{};
  c.I0 = 5;
  // 5 x 5.91153 is 29.55765, halfway between two six-digit numbers, so the precision of the
  // product decides the last printed digit. 5 x 3.07321 = 15.36605 is such a case too; its result
  // 15.3660 is printed without the final zero.
  c.WhiteNoise = 5.91153f;  // in double the product would print 29.5577
  c.WhiteNoise2 = 3.07321f;  // ... and 15.3661
  const std::string text = writtenText(c, "");
  EXPECT_NE(text.find("Inoise:                29.5576\n"), std::string::npos);
  EXPECT_NE(text.find("Inoise2:                15.366\n"), std::string::npos);
}

TEST(CtfInfoWrite, EnvelopeLinesFollowTheFlag) {
  float R[] = {0.0f, 0.05f};
  float E[] = {1.0f, 0.5f};
  char name[] = "env.txt";
  struct Case {
    long flag;
    int nR;
    const char* expected;  // the lines between flagMolecEnvTable and defocus2D0
  } cases[] = {
      {2, 2,
       "MET-nR:                      2\nMET-mode:                    3\n"
       "MET-Table:               0               1\nMET-Table:            0.05             0.5\n"},
      {2, 0, "MET-nR:                      0\nMET-mode:                    3\n"},
      {1, 2, "MET-File:      env.txt\n"},
      {0, 2, "MolecEnv:                 0.75\n"},
      {3, 2, ""},
  };
  for (const Case& k : cases) {
    ctfInfo c = sampleRecord();
    c.flagMolecEnvTable = k.flag;
    // The cases carry a name, arrays and a mode alike, so the flag alone selects what is written:
    // the table for 2, the file name for 1, the single value for 0 and nothing for 3. The arrays
    // are local and must not go to releaseTables.
    c.MolecEnvTable = molecularEnvelope{name, k.nR, R, E, 3};
    const std::string text = writtenText(c, "");
    // The compared part starts after the newline that ends the flag line and stops at the first
    // astigmatism line, so an unexpected extra line in between fails the test.
    const size_t from = text.find('\n', text.find("flagMolecEnvTable:")) + 1;
    const size_t to = text.find("defocus2D0:");
    EXPECT_EQ(text.substr(from, to - from), k.expected) << "flag " << k.flag;
  }
  // A table without arrays, or without a file name, is written without
  // reaching for them.
  ctfInfo c = sampleRecord();
  c.flagMolecEnvTable = 2;
  // A row count of 4 with null arrays: the writer has to test the pointers and not rely on the
  // count.
  c.MolecEnvTable.nR = 4;
  EXPECT_EQ(writtenText(c, "").find("MET-Table"), std::string::npos);
  c.flagMolecEnvTable = 1;
  EXPECT_NE(writtenText(c, "").find("MET-File:      \n"), std::string::npos);
}

TEST(CtfInfoText, RoundTripOfEveryKeyedField) {
  const ctfInfo original = sampleRecord();
  ctfInfo back;
  std::memset(&back, 0, sizeof back);
  // 7 and the polynomial form differ from what the text holds (flags 1 or 0, form 2), so a reader
  // that began to take these lines would be noticed.
  back.flagWin = 7;  // written-only lines must leave these alone
  back.flagVibration = 7;
  back.flagWhiteNoise = 7;
  back.flagWhiteNoise2 = 7;
  back.MTFMode = ctfInfoMTFModePolynomial;
  readText(writtenText(original, "ctf."), &back, "ctf.");

  ctfInfo expected = original;
  expected.flagWin = expected.flagVibration = expected.flagWhiteNoise = 7;
  expected.flagWhiteNoise2 = 7;
  expected.MTFMode = ctfInfoMTFModePolynomial;
  expected.flagAstigmatism = 1;  // the writer always writes the astigmatism lines
  // Comparing bytes also covers the fields that are not listed here. It needs both records to have
  // been zeroed first, padding included, and the table pointers to be null on both sides, which
  // holds because flag 0 writes no table lines.
  EXPECT_EQ(std::memcmp(&expected, &back, sizeof back), 0);
  EXPECT_EQ(back.Inoise, original.Inoise);
  EXPECT_EQ(back.CutHigh, original.CutHigh);
}

TEST(CtfInfoText, RoundTripOfAnEnvelopeTable) {
  float R[] = {0.0f, 0.05f, 0.125f};
  float E[] = {1.0f, 0.5f, 0.25f};
  ctfInfo original = sampleRecord();
  original.flagMolecEnvTable = 2;
  original.MolecEnvTable = molecularEnvelope{nullptr, 3, R, E, 1};

  ctfInfo back{};
  // The writer puts the flag line before the count line and the count line before the rows. The
  // reader depends on this order: the flag decides whether the count is accepted, and the count
  // makes the table that the rows fill.
  readText(writtenText(original, ""), &back);
  EXPECT_EQ(back.flagMolecEnvTable, 2);
  ASSERT_EQ(back.MolecEnvTable.nR, 3);
  EXPECT_EQ(back.MolecEnvTable.mode, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.MolecEnvTable.R[i], R[i]);
    EXPECT_EQ(back.MolecEnvTable.Envelope[i], E[i]);
  }
  // The shared counter holds the number of rows met since the last count line, here the three rows
  // of the table.
  EXPECT_EQ(METcounter, 3);
  releaseTables(&back);
}

TEST(CtfInfoRead, EnvelopeLinesThatDoNotFitTheFlagAreReported) {
  ctfInfo c{};
  c.MolecEnvTable.nR = 4;
  c.MolecEnvTable.mode = 6;
  const std::string err = readText(
      "flagMolecEnvTable 0\nMET-nR 3\nMET-mode 1\nMET-Table 0.1 0.5\nMET-File env.txt\n", &c);
  // The messages quote what the record holds, 4 and 6, and not the 3 and 1 of the text. The file
  // name is null in the record and appears as empty brackets.
  EXPECT_EQ(err,
            "flagMolecEnvTable \n"
            "MET-nR \nflagMolecEnvTable is 0.  Therefore, MET-nR (4) is ignored\n"
            "MET-mode \nflagMolecEnvTable is 0.  Therefore, MET-mode (6) is ignored\n"
            "MET-Table \nflagMolecEnvTable is 0.  Therefore, MET-Table is ignored\n"
            "MET-File \nflagMolecEnvTable is 0.  Therefore, MET-File () is ignored\n");
  EXPECT_EQ(c.MolecEnvTable.nR, 4);
  EXPECT_EQ(c.MolecEnvTable.mode, 6);
  EXPECT_EQ(c.MolecEnvTable.R, nullptr);
  EXPECT_EQ(c.MolecEnvTable.filename, nullptr);
}

TEST(CtfInfoRead, RowsOutsideTheTableAreDroppedOneMessageEach) {
  ctfInfo c{};
  const std::string err = readText(
      "flagMolecEnvTable 2\nMET-Table 0.0 1.0\nMET-nR 2\nMET-Table 0.0 1.0\n"
      "MET-Table 0.1 0.5\nMET-Table 0.2 0.25\nMET-Table 0.3 0.125\n",
      &c);
  EXPECT_NE(err.find("MET-Table \nMET-Table row is dropped: no table has been made "
                     "(MET-nR must come first)\n"),
            std::string::npos);
  EXPECT_NE(err.find("MET-Table \nMET-Table row 3 is dropped: the table has 2 rows\n"
                     "MET-Table \nMET-Table row 4 is dropped: the table has 2 rows\n"),
            std::string::npos);
  ASSERT_EQ(c.MolecEnvTable.nR, 2);
  EXPECT_EQ(c.MolecEnvTable.R[1], 0.1f);
  EXPECT_EQ(c.MolecEnvTable.Envelope[1], 0.5f);
  releaseTables(&c);
}

TEST(CtfInfoRead, RowCounterIsResetOnlyByTheCountLine) {
  ctfInfo first{};
  readText("flagMolecEnvTable 2\nMET-nR 3\nMET-Table 0 1\n", &first);
  // The counter is global and keeps its value after the read, so the texts below depend on the
  // order in which they are read.
  EXPECT_EQ(METcounter, 1);

  // A second text continues the counter until its own count line; a second
  // count line replaces the table (the first one is released by the read).
  ctfInfo second{};
  // The counter enters at 1. Without a reset at `MET-nR 1` the single row would fall outside its
  // table and be dropped; the reset at `MET-nR 2` then leaves the counter at 1 after one more row.
  const std::string err = readText(
      "flagMolecEnvTable 2\nMET-nR 1\nMET-Table 0 1\nMET-nR 2\nMET-Table 0.5 0.25\n", &second);
  EXPECT_EQ(err.find("dropped"), std::string::npos);
  EXPECT_EQ(METcounter, 1);
  ASSERT_EQ(second.MolecEnvTable.nR, 2);
  EXPECT_EQ(second.MolecEnvTable.R[0], 0.5f);
  EXPECT_EQ(second.MolecEnvTable.R[1], 0.0f);  // zero-filled, not yet given

  // Rows continue a caller's own table where the counter stands.
  float R[3] = {};
  float E[3] = {};
  ctfInfo third{};
  third.flagMolecEnvTable = 2;
  third.MolecEnvTable = molecularEnvelope{nullptr, 3, R, E, 0};
  // The text has no count line, so the counter is still 1 from the second read: the row goes to
  // index 1 and the counter moves to 2. R and E are local arrays, which is why `third` is not
  // released at the end.
  readText("MET-Table 0.75 0.5\n", &third);
  EXPECT_EQ(R[1], 0.75f);
  EXPECT_EQ(E[1], 0.5f);
  EXPECT_EQ(METcounter, 2);

  METcounter = -1;  // a counter set from outside never indexes the table
  std::string dropped = readText("MET-Table 0.75 0.5\n", &third);
  // Messages number rows from one, so a counter of -1 is reported as row 0.
  EXPECT_NE(dropped.find("MET-Table row 0 is dropped: the table has 3 rows\n"), std::string::npos);

  ctfInfo fourth{};
  dropped = readText("flagMolecEnvTable 2\nMET-nR -4\nMET-Table 1 1\n", &fourth);
  EXPECT_NE(dropped.find("MET-nR (-4) is negative: the table is left empty\n"), std::string::npos);
  EXPECT_EQ(fourth.MolecEnvTable.nR, 0);
  EXPECT_NE(dropped.find("MET-Table row 1 is dropped: the table has 0 rows\n"), std::string::npos);

  // A count no table comes near sizes nothing: one line naming the line,
  // an empty table, and its rows dropped. The largest count is allocated.
  ctfInfo fifth{};
  dropped = readText("flagMolecEnvTable 2\nMET-nR: 2147483647\nMET-Table 1 1\n", &fifth);
  EXPECT_NE(dropped.find("MET-nR \nMET-nR (2147483647) is more than 65536 rows: the table is left "
                         "empty: MET-nR: 2147483647\nMET-Table \n"),
            std::string::npos)
      << dropped;
  EXPECT_EQ(fifth.MolecEnvTable.nR, 0);
  EXPECT_NE(dropped.find("MET-Table row 1 is dropped: the table has 0 rows\n"), std::string::npos);
  releaseTables(&fifth);
  dropped = readText("flagMolecEnvTable 2\nMET-nR 65536\nMET-Table 1 1\n", &fifth);
  // The message about too many rows and the one about a dropped row both contain this word, so its
  // absence shows that neither was given. The limit of 65536 itself is still accepted.
  EXPECT_EQ(dropped.find("rows"), std::string::npos);
  ASSERT_EQ(fifth.MolecEnvTable.nR, ctfInfoMolecEnvTableMaxRows);
  EXPECT_EQ(fifth.MolecEnvTable.R[0], 1.0f);
  // The last row lies at index 65535 and reads as zero, because the text gave just the first row
  // and the rest of the table is zero-filled.
  EXPECT_EQ(fifth.MolecEnvTable.Envelope[65535], 0.0f);
  releaseTables(&fifth);

  releaseTables(&first);
  releaseTables(&second);
  releaseTables(&fourth);
}

// Gives a test its own envelope file. The path contains the test's name, so tests of this fixture
// that run at the same time in separate processes do not overwrite one another's file.
class EnvelopeFile : public testing::Test {
 protected:
  void SetUp() override {
    path_ = testing::TempDir() + "ctf_envelope_" +
            testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  }
  void TearDown() override { std::remove(path_.c_str()); }
  void write(const std::string& text) {
    FILE* f = std::fopen(path_.c_str(), "w");
    std::fputs(text.c_str(), f);
    // Closing flushes the text to disk, which must happen before the reader opens the file by its
    // name.
    std::fclose(f);
  }
  std::string path_;
};

TEST_F(EnvelopeFile, ReadThroughTheFileLine) {
  // Comment and blank lines are passed over without a message, a mode line sets the mode, and the
  // rows use a blank, a comma and a tab between their numbers. Three rows remain.
  write("# envelope of a test molecule\n\nmode 2\n0.0 1.0\n0.05, 0.5\n 0.1\t0.25\n");
  ctfInfo c{};
  // The flag line has to come first: with flag 0 the reader would ignore the file line and report
  // it.
  const std::string err =
      readText("flagMolecEnvTable 1\nMET-File " + path_ + "\n", &c);
  EXPECT_EQ(err.find("ignored"), std::string::npos);
  ASSERT_NE(c.MolecEnvTable.filename, nullptr);
  EXPECT_EQ(std::string(c.MolecEnvTable.filename), path_);
  ASSERT_EQ(c.MolecEnvTable.nR, 3);
  EXPECT_EQ(c.MolecEnvTable.mode, 2);
  EXPECT_EQ(c.MolecEnvTable.R[2], 0.1f);
  EXPECT_EQ(c.MolecEnvTable.Envelope[1], 0.5f);
  releaseTables(&c);
}

TEST_F(EnvelopeFile, MalformedLinesAreReportedAndNotStored) {
  // Values finite as doubles but not as the floats the table stores (1e300,
  // -1e39) are reported like any other bad line and leave the rows after
  // them in place.
  write("0.0 1.0\n0.05\n0.1 0.5 7\nmode x\n0.1 abc\n1e300 0.5\n0.2 0.25\n0.3 -1e39\n"
        "0.02 0.9\n0.4 3.4e38\n");
  molecularEnvelope table{};
  testing::internal::CaptureStderr();
  lmolecularEnvelopeFileRead(std::fopen(path_.c_str(), "r"), &table, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "lmolecularEnvelopeFileRead: line 2 ignored: 0.05\n"
            "lmolecularEnvelopeFileRead: line 3 ignored: 0.1 0.5 7\n"
            "lmolecularEnvelopeFileRead: line 4 ignored: mode x\n"
            "lmolecularEnvelopeFileRead: line 5 ignored: 0.1 abc\n"
            "lmolecularEnvelopeFileRead: line 6 ignored: 1e300 0.5\n"
            "lmolecularEnvelopeFileRead: line 8 ignored: 0.3 -1e39\n"
            "lmolecularEnvelopeFileRead: line 9 ignored: 0.02 0.9\n");
  ASSERT_EQ(table.nR, 3);
  EXPECT_EQ(table.R[1], 0.2f);
  EXPECT_EQ(table.Envelope[1], 0.25f);
  EXPECT_EQ(table.R[2], 0.4f);  // kept: not dropped as "not ascending" after an infinity
  EXPECT_EQ(table.Envelope[2], 3.4e38f);
  EXPECT_EQ(table.mode, 0);
  std::free(table.R);
  std::free(table.Envelope);
}

TEST_F(EnvelopeFile, ACommentOnlyFileGivesAnEmptyTableAndCanStayOpen) {
  write("# nothing measured yet\n");
  molecularEnvelope table{};
  FILE* stream = std::fopen(path_.c_str(), "r");
  lmolecularEnvelopeFileRead(stream, &table, 1);
  EXPECT_EQ(table.nR, 0);
  EXPECT_NE(table.R, nullptr);  // freeable blocks, as for any table
  EXPECT_NE(table.Envelope, nullptr);
  EXPECT_EQ(std::fclose(stream), 0);  // mode 1 left it open
  std::free(table.R);
  std::free(table.Envelope);
}

TEST_F(EnvelopeFile, FileTableReplacesATextTableOfTheSameRead) {
  write("0.0 1.0\n");
  ctfInfo c{};
  // The flag may change within one text and governs the lines after it: 2 admits the count line,
  // then 1 admits the file line.
  readText("flagMolecEnvTable 2\nMET-nR 5\nflagMolecEnvTable 1\nMET-File " + path_ + "\n", &c);
  EXPECT_EQ(c.MolecEnvTable.nR, 1);  // the five-row table was released, not leaked
  releaseTables(&c);
}

TEST(CtfInfoRead, UnreadableEnvelopeFileIsReported) {
  ctfInfo c{};
  std::string err = readText("flagMolecEnvTable 1\nMET-File /nonexistent/env.txt\n", &c);
  EXPECT_NE(err.find("MolecEnvTable cannot be read: /nonexistent/env.txt\n"), std::string::npos);
  // The name is stored although the file could not be opened, so it has to be released after a
  // failed read as well.
  ASSERT_NE(c.MolecEnvTable.filename, nullptr);
  EXPECT_STREQ(c.MolecEnvTable.filename, "/nonexistent/env.txt");

  // Without a name: the not-found message, then the same report with an
  // empty name. The earlier read's name is the caller's to release now.
  char* earlierName = c.MolecEnvTable.filename;
  // The flag is still 1 from the first read, so this text needs no flag line of its own. The
  // pointer was saved beforehand because the read puts a new name in its place.
  err = readText("MET-File\n", &c);
  std::free(earlierName);
  EXPECT_NE(err.find("MolecEnvTable cannot be read: \n"), std::string::npos);
  EXPECT_STREQ(c.MolecEnvTable.filename, "");
  releaseTables(&c);
}

}  // namespace
