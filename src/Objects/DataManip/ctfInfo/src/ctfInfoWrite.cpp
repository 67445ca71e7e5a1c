// ctfInfoWrite: a ctfInfo record as CTF parameter text, one line per key
// behind the head, in a fixed order and fixed column layout that
// ctfInfoRead reads back. "Isignal" repeats I; "Inoise" and "Inoise2" are
// derived from I and the noise levels, so a written text is always
// self-consistent whatever the record's own Inoise fields hold.
#include "ctfInfo.h"
#include "ctfInfoMTFModeValue.h"

#include <cstdio>

namespace {

void writeEnvelope(FILE* fpt, const char* head, const ctfInfo& ctf) {
  const molecularEnvelope& table = ctf.MolecEnvTable;
  switch (ctf.flagMolecEnvTable) {
    case 2:
      std::fprintf(fpt, "%sMET-nR:        %15d\n", head, table.nR);
      std::fprintf(fpt, "%sMET-mode:      %15d\n", head, table.mode);
      // Rows only from arrays that exist: nR alone is no proof of a table.
      if (table.R != nullptr && table.Envelope != nullptr) {
        for (int i = 0; i < table.nR; ++i) {
          std::fprintf(fpt, "%sMET-Table: %15.6g %15.6g\n", head,
                       static_cast<double>(table.R[i]), static_cast<double>(table.Envelope[i]));
        }
      }
      break;
    case 1:
      std::fprintf(fpt, "%sMET-File:      %s\n", head,
                   table.filename != nullptr ? table.filename : "");
      break;
    case 0:
      std::fprintf(fpt, "%sMolecEnv:      %15.6g\n", head, static_cast<double>(ctf.MolecEnv));
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" void ctfInfoWrite(FILE* fpt, const char* head, long /*mode*/, ctfInfo ctf) {
  if (head == nullptr) head = "";
  // Formed in float, as the record holds them.
  const float Inoise = ctf.I0 * ctf.WhiteNoise;
  const float Inoise2 = ctf.I0 * ctf.WhiteNoise2;
  auto real = [](float value) { return static_cast<double>(value); };

  std::fprintf(fpt, "%sI:             %15.6g\n", head, real(ctf.I0));
  std::fprintf(fpt, "%sIsignal:       %15.6g\n", head, real(ctf.I0));
  std::fprintf(fpt, "%sMagnification: %15.6g\n", head, real(ctf.Magnification));
  std::fprintf(fpt, "%sdefocus:       %15.6g\n", head, real(ctf.defocus));
  std::fprintf(fpt, "%sAoverP:        %15.6g\n", head, real(ctf.ratioOfAmpToPhase));
  std::fprintf(fpt, "%sCs:            %15.6g\n", head, real(ctf.Cs));
  std::fprintf(fpt, "%sCc:            %15.6g\n", head, real(ctf.Cc));
  std::fprintf(fpt, "%sdE:            %15.6g\n", head, real(ctf.dE));
  std::fprintf(fpt, "%sAi:            %15.6g\n", head, real(ctf.Ain));
  std::fprintf(fpt, "%sMTFMode:       %15d\n", head, ctfInfoMTFModeValue(ctf));
  std::fprintf(fpt, "%sMTF:           %15.6g\n", head, real(ctf.BofMTF));
  std::fprintf(fpt, "%sMTF2:          %15.6g\n", head, real(ctf.BofMTF2));
  std::fprintf(fpt, "%sflagVibration: %15ld\n", head, ctf.flagVibration);
  std::fprintf(fpt, "%sBofVibration:  %15.6g\n", head, real(ctf.BofVibration));
  std::fprintf(fpt, "%sflagSN:        %15ld  \n", head, ctf.flagWhiteNoise);
  std::fprintf(fpt, "%sSN:            %15.6g\n", head, real(ctf.WhiteNoise));
  std::fprintf(fpt, "%sInoise:        %15.6g\n", head, real(Inoise));
  std::fprintf(fpt, "%sflagSN2:       %15ld  \n", head, ctf.flagWhiteNoise2);
  std::fprintf(fpt, "%sSN2:           %15.6g\n", head, real(ctf.WhiteNoise2));
  std::fprintf(fpt, "%sInoise2:       %15.6g\n", head, real(Inoise2));
  std::fprintf(fpt, "%sflagMolecEnvTable: %15ld\n", head, ctf.flagMolecEnvTable);
  writeEnvelope(fpt, head, ctf);
  std::fprintf(fpt, "%sdefocus2D0:    %15.6g\n", head, real(ctf.defocus2D[0]));
  std::fprintf(fpt, "%sdefocus2D1:    %15.6g\n", head, real(ctf.defocus2D[1]));
  std::fprintf(fpt, "%sdefocus0axis:  %15.6g\n", head, real(ctf.defocus0axis));
  std::fprintf(fpt, "%skV:            %15.6g\n", head, real(ctf.kV));
  std::fprintf(fpt, "%sflagWin:       %15ld  \n", head, ctf.flagWin);
  std::fprintf(fpt, "%sCutLow:        %15.6g\n", head, real(ctf.CutLow));
  std::fprintf(fpt, "%sCutHigh:       %15.6g\n", head, real(ctf.CutHigh));
}
