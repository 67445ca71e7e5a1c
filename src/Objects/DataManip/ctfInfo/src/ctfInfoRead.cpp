// ctfInfoRead: the CTF parameter text into a ctfInfo record.
//
// Each line is "<head><key><separators><value>". The first word (separators
// ": ,\t") is head and key together; lines whose head part differs from the
// head are echoed and skipped, and unknown keys are skipped silently. The
// envelope lines ("MET-...") depend on the flagMolecEnvTable read before
// them; their table rows are counted by the process-wide METcounter.
#include "ctfInfo.h"
#include "zemUtil.h"
#include "zemInternal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

long METcounter = 0;

namespace {

const char kSeparators[] = ": ,\t";
// Only this many leading characters of the head are compared.
const size_t kHeadCompared = 8;

using Word = std::unique_ptr<char, zem::FreeDeleter>;

// Real-valued keys and the field each one fills.
struct RealKey {
  const char* key;
  float* (*field)(ctfInfo*);
  bool astigmatism;  // the key also marks the record as astigmatic
};

const RealKey kRealKeys[] = {
    {"I", [](ctfInfo* c) { return &c->I0; }, false},
    {"Isignal", [](ctfInfo* c) { return &c->Isignal; }, false},
    {"Magnification", [](ctfInfo* c) { return &c->Magnification; }, false},
    {"defocus", [](ctfInfo* c) { return &c->defocus; }, false},
    {"AoverP", [](ctfInfo* c) { return &c->ratioOfAmpToPhase; }, false},
    {"Cs", [](ctfInfo* c) { return &c->Cs; }, false},
    {"Cc", [](ctfInfo* c) { return &c->Cc; }, false},
    {"dE", [](ctfInfo* c) { return &c->dE; }, false},
    {"Ai", [](ctfInfo* c) { return &c->Ain; }, false},
    {"MTF", [](ctfInfo* c) { return &c->BofMTF; }, false},
    {"MTF2", [](ctfInfo* c) { return &c->BofMTF2; }, false},
    {"BofVibration", [](ctfInfo* c) { return &c->BofVibration; }, false},
    {"SN", [](ctfInfo* c) { return &c->WhiteNoise; }, false},
    {"Inoise", [](ctfInfo* c) { return &c->Inoise; }, false},
    {"SN2", [](ctfInfo* c) { return &c->WhiteNoise2; }, false},
    {"Inoise2", [](ctfInfo* c) { return &c->Inoise2; }, false},
    {"MolecEnv", [](ctfInfo* c) { return &c->MolecEnv; }, false},
    {"defocus2D0", [](ctfInfo* c) { return &c->defocus2D[0]; }, true},
    {"defocus2D1", [](ctfInfo* c) { return &c->defocus2D[1]; }, true},
    {"defocus0axis", [](ctfInfo* c) { return &c->defocus0axis; }, true},
    {"kV", [](ctfInfo* c) { return &c->kV; }, false},
    {"CutLow", [](ctfInfo* c) { return &c->CutLow; }, false},
    {"CutHigh", [](ctfInfo* c) { return &c->CutHigh; }, false},
};

// Blocks that this read stored into the record. Only these may be released
// when a later line of the same read replaces them; whatever the record held
// before the read belongs to the caller.
struct StoredByThisRead {
  char* filename = nullptr;
  float* R = nullptr;
  float* Envelope = nullptr;

  void replaceFilename(molecularEnvelope& table, char* name) {
    if (table.filename == filename) std::free(filename);
    table.filename = filename = name;
  }
  void replaceArrays(molecularEnvelope& table, float* newR, float* newEnvelope) {
    if (table.R == R) std::free(R);
    if (table.Envelope == Envelope) std::free(Envelope);
    table.R = R = newR;
    table.Envelope = Envelope = newEnvelope;
  }
};

float* allocateFloats(int count) {
  const size_t n = static_cast<size_t>(count);
  // An impossible size goes to the allocator as such, which reports it.
  const size_t bytes = n > SIZE_MAX / sizeof(float) ? SIZE_MAX : n * sizeof(float);
  return static_cast<float*>(memoryAllocate(bytes, ""));
}

void readMoleculeFile(const char* line, ctfInfo* ctf, StoredByThisRead& stored) {
  molecularEnvelope& table = ctf->MolecEnvTable;
  if (ctf->flagMolecEnvTable != 1) {
    std::fprintf(stderr, "flagMolecEnvTable is %ld.  Therefore, MET-File (%s) is ignored\n",
                 ctf->flagMolecEnvTable, table.filename != nullptr ? table.filename : "");
    return;
  }
  char* name = stringGetNthWord(line, 2, kSeparators);
  if (name == nullptr) {
    name = static_cast<char*>(memoryAllocate(1, ""));  // stored as an empty name
  }
  stored.replaceFilename(table, name);
  FILE* file = name[0] != '\0' ? std::fopen(name, "r") : nullptr;
  if (file == nullptr) {
    std::fprintf(stderr, "MolecEnvTable cannot be read: %s\n", name);
    return;
  }
  float* oldR = table.R;
  float* oldEnvelope = table.Envelope;
  lmolecularEnvelopeFileRead(file, &table, 0);  // closes the file
  if (table.R != oldR || table.Envelope != oldEnvelope) {
    // The file's table replaces one that this read may have made.
    float* newR = table.R;
    float* newEnvelope = table.Envelope;
    table.R = oldR;
    table.Envelope = oldEnvelope;
    stored.replaceArrays(table, newR, newEnvelope);
  }
}

void readMoleculeCount(const char* line, ctfInfo* ctf, StoredByThisRead& stored) {
  molecularEnvelope& table = ctf->MolecEnvTable;
  if (ctf->flagMolecEnvTable != 2) {
    std::fprintf(stderr, "flagMolecEnvTable is %ld.  Therefore, MET-nR (%d) is ignored\n",
                 ctf->flagMolecEnvTable, table.nR);
    return;
  }
  long count = stringGetNthIntegerData(line, 2, kSeparators);
  if (count < 0) {
    std::fprintf(stderr, "MET-nR (%ld) is negative: the table is left empty\n", count);
    count = 0;
  } else if (count > ctfInfoMolecEnvTableMaxRows) {
    // The count sizes two allocations before any row is read: a count no
    // measured table comes near is a damaged line, not a request for GiBs.
    std::fprintf(stderr, "MET-nR (%ld) is more than %d rows: the table is left empty: %s\n",
                 count, ctfInfoMolecEnvTableMaxRows, line);
    count = 0;
  }
  table.nR = static_cast<int>(count);
  float* R = allocateFloats(table.nR);
  float* Envelope = allocateFloats(table.nR);
  stored.replaceArrays(table, R, Envelope);
  METcounter = 0;
}

void readMoleculeMode(const char* line, ctfInfo* ctf) {
  molecularEnvelope& table = ctf->MolecEnvTable;
  if (ctf->flagMolecEnvTable != 2) {
    std::fprintf(stderr, "flagMolecEnvTable is %ld.  Therefore, MET-mode (%d) is ignored\n",
                 ctf->flagMolecEnvTable, table.mode);
    return;
  }
  table.mode = static_cast<int>(stringGetNthIntegerData(line, 2, kSeparators));
}

void readMoleculeRow(const char* line, ctfInfo* ctf) {
  molecularEnvelope& table = ctf->MolecEnvTable;
  if (ctf->flagMolecEnvTable != 2) {
    std::fprintf(stderr, "flagMolecEnvTable is %ld.  Therefore, MET-Table is ignored\n",
                 ctf->flagMolecEnvTable);
    return;
  }
  if (table.R == nullptr || table.Envelope == nullptr) {
    std::fprintf(stderr,
                 "MET-Table row is dropped: no table has been made (MET-nR must come first)\n");
    return;
  }
  if (METcounter < 0 || METcounter >= table.nR) {
    std::fprintf(stderr, "MET-Table row %ld is dropped: the table has %d rows\n", METcounter + 1,
                 table.nR);
    if (METcounter >= 0) ++METcounter;
    return;
  }
  table.R[METcounter] = static_cast<float>(stringGetNthRealData(line, 2, kSeparators));
  table.Envelope[METcounter] = static_cast<float>(stringGetNthRealData(line, 3, kSeparators));
  ++METcounter;
}

// Stores the value of one line whose key follows the head.
void readKey(const char* key, const char* line, ctfInfo* ctf, StoredByThisRead& stored) {
  for (const RealKey& entry : kRealKeys) {
    if (std::strcmp(key, entry.key) == 0) {
      *entry.field(ctf) = static_cast<float>(stringGetNthRealData(line, 2, kSeparators));
      if (entry.astigmatism) ctf->flagAstigmatism = 1;
      return;
    }
  }
  if (std::strcmp(key, "flagMolecEnvTable") == 0) {
    ctf->flagMolecEnvTable = stringGetNthIntegerData(line, 2, kSeparators);
  } else if (std::strcmp(key, "MET-File") == 0) {
    readMoleculeFile(line, ctf, stored);
  } else if (std::strcmp(key, "MET-nR") == 0) {
    readMoleculeCount(line, ctf, stored);
  } else if (std::strcmp(key, "MET-mode") == 0) {
    readMoleculeMode(line, ctf);
  } else if (std::strcmp(key, "MET-Table") == 0) {
    readMoleculeRow(line, ctf);
  }
}

}  // namespace

extern "C" void ctfInfoRead(FILE* fpt, ctfInfo* ctf, const char* head, long /*mode*/) {
  if (head == nullptr) head = "";
  const size_t headLength = std::strlen(head);
  StoredByThisRead stored;
  const Word line(static_cast<char*>(memoryAllocate(ZEM_LINE_MAX, "in ctfInfoRead")));

  ctf->flagAstigmatism = 0;
  while (stringGetFromFile(line.get(), "", fpt, stdout, 3) != nullptr) {
    Word word(stringGetNthWord(line.get(), 1, kSeparators));
    if (!word) {
      std::fprintf(stderr, "skip\n");
      continue;
    }
    const size_t wordLength = std::strlen(word.get());
    const size_t partLength = wordLength < headLength ? wordLength : headLength;
    std::fprintf(stderr, "%s %.*s\n", word.get(), static_cast<int>(partLength), word.get());
    std::fflush(stderr);

    const size_t compared = headLength < kHeadCompared ? headLength : kHeadCompared;
    if (wordLength < headLength || std::strncmp(word.get(), head, compared) != 0) continue;
    if (wordLength == headLength) {
      zem::fatal("SSWITCH Error\n");
    }
    readKey(word.get() + headLength, line.get(), ctf, stored);
  }
}
