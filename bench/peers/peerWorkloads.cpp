// The workloads of scripts/peers.sh on the Zem side, plus the one peer that
// runs from C (FFTW with the CTF in the loop):
//   zem_peer_workloads WORKLOAD INPUT_DIR REPETITIONS
// prints one line per repetition: the wall-clock seconds and the process's
// processor seconds of that repetition. Inputs are read before timing, except where the workload
// includes reading (ttest, readsum). Threads: as OMP_NUM_THREADS says.
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "benchCtf.h"
#include "contour.h"
#include "ctfInfo.h"
#include "lmrcImageArithmetic.h"
#include "lmrcImageBilateralFilter.h"
#include "lmrcImageCTFObservation.h"
#include "lmrcImageFourierPowerSpectrum.h"
#include "lmrcImageRotation.h"
#include "lmrcImageSinogram.h"
#include "lmrcImageSum.h"
#include "lmrcImagesTTest.h"
#include "mrcImage.h"
#include "zemVector.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "zem_peer_workloads: %s\n", what.c_str());
  std::exit(1);
}

struct Image {
  mrcImage m;
  Image() { std::memset(&m, 0, sizeof m); }
  explicit Image(const std::string& path) : Image() {
    if (mrcStatusIsError(mrcFileRead(&m, path.c_str(), "peers", 0))) fail("cannot read " + path);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() {
    mrcImageFree(&m, "peers");
    std::free(m.Tailer);
  }
};

std::vector<char> readRaw(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) fail("cannot open " + path);
  std::vector<char> bytes;
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(f);
  return bytes;
}

// FFTW from C with the CTF in the loop: measured plans made once, buffers
// kept, r2c, H(R) evaluated per coefficient (phase CTF with amplitude
// contrast, a Gaussian envelope and the cosine window), c2r.
struct FftwCtf : BenchFftwPair {
  explicit FftwCtf(const mrcImage& in)
      : BenchFftwPair(in.ImageFloatImage, in.Header.Cont.N.x, in.Header.Cont.N.y) {}
  void run(const ctfInfo& c) {
    fftwf_execute(forward);
    const double lambda = 12.26 / std::sqrt(c.kV * 1000.0 * (1.0 + c.kV * 1000.0 * 0.978e-6));
    const double cs = c.Cs * 1e7, amp = c.ratioOfAmpToPhase, phase = std::sqrt(1.0 - amp * amp);
    const double dx = 1.0 / nx, dy = 1.0 / ny, scale = 1.0 / (static_cast<double>(nx) * ny);
    const int half = nx / 2 + 1;
    for (int y = 0; y < ny; ++y) {
      const double fy = (y < ny / 2 ? y : y - ny) * dy;
      for (int x = 0; x < half; ++x) {
        const double fx = x * dx, r2 = fx * fx + fy * fy, r = std::sqrt(r2);
        const double chi = M_PI * lambda * c.defocus * r2 - 0.5 * M_PI * cs * lambda * lambda * lambda * r2 * r2;
        double h = -(phase * std::sin(chi) + amp * std::cos(chi)) * std::exp(-c.Ain * r2);
        if (r >= c.CutHigh || r == c.CutLow) h = 0.0;
        else if (r > c.CutLow) h *= 0.5 * (std::cos(M_PI * (r - c.CutLow) / (c.CutHigh - c.CutLow)) + 1.0);
        fftwf_complex& v = coefficients[static_cast<size_t>(y) * half + x];
        v[0] = static_cast<float>(v[0] * h * scale);
        v[1] = static_cast<float>(v[1] * h * scale);
      }
    }
    fftwf_execute(backward);
  }
};

double sumOf(const mrcImage& m) {
  double s = 0.0;
  const float* p = m.ImageFloatImage;
  for (long i = 0; i < m.PixelPerImage; ++i) s += p[i];
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: zem_peer_workloads WORKLOAD INPUT_DIR REPETITIONS");
  const std::string workload = argv[1], dir = argv[2];
  const int repetitions = std::atoi(argv[3]);
  volatile double sink = 0.0;

  std::function<void()> once;
  std::vector<std::unique_ptr<Image>> keep;
  auto input = [&](const std::string& name) {
    keep.push_back(std::make_unique<Image>(dir + "/" + name));
    return &keep.back()->m;
  };

  if (workload == "rotate-linear" || workload == "rotate-cubic") {
    mrcImage* in = input("rotate.mrc");
    const auto how = workload == "rotate-linear" ? mrcPixelHowLinear : mrcPixelHowCubicConv;
    once = [=, &sink] {
      Image out;
      lmrcImageRotation2D(&out.m, in, 30.0 * M_PI / 180.0, how);
      sink = sink + out.m.ImageFloatImage[1];
    };
  } else if (workload == "sinogram") {
    mrcImage* in = input("sinogram.mrc");
    once = [=, &sink] {
      Image out;
      lmrcImageSinogramCreate0(&out.m, in, M_PI / 180.0, 0);
      sink = sink + out.m.ImageFloatImage[1];
    };
  } else if (workload == "ctf") {
    mrcImage* in = input("ctf.mrc");
    once = [=, &sink] {
      ctfInfo c = benchMicroscope();
      Image out;
      lmrcImageCTFObservation(&out.m, in, &c, 0x10);
      sink = sink + out.m.ImageFloatImage[1];
    };
  } else if (workload == "fftw-ctf") {
    mrcImage* in = input("ctf.mrc");
    auto* peer = new FftwCtf(*in);
    once = [=, &sink] {
      peer->run(benchMicroscope());
      sink = sink + peer->back[1];
    };
  } else if (workload == "spectrum") {
    mrcImage* in = input("ctf.mrc");
    once = [=, &sink] {
      lmrcImageFourierPowerSpectrumInfo info{1, 1, 0};
      mrcImageFourierPowerSpectrum s = lmrcImageFourierPowerSpectrum(in, &info, 0);
      sink = sink + s.h[1];
      lmrcImageFourierPowerSpectrumDeleteSpectrum(s);
    };
  } else if (workload == "ttest") {
    auto* names = new std::vector<std::string>;
    for (int i = 0; i < 100; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/ttest/%c%02d.mrc", i < 50 ? 'a' : 'b', i % 50);
      names->push_back(dir + name);
    }
    auto* lists = new std::vector<char*>;
    for (std::string& name : *names) lists->push_back(&name[0]);
    once = [=, &sink] {
      Image prob, t;
      lmrcImagesTTestFromFiles(&prob.m, &t.m, lists->data(), 50, lists->data() + 50, 50, 0);
      sink = sink + t.m.ImageFloatImage[1];
    };
  } else if (workload == "readsum") {
    once = [=, &sink] {
      Image map(dir + "/map.mrc");
      sink = sink + lmrcImageSum(&map.m);
    };
  } else if (workload == "contours") {
    mrcImage* in = input("blobs.mrc");
    auto* values = new std::vector<double>(in->ImageFloatImage, in->ImageFloatImage + in->PixelPerImage);
    const double level = sumOf(*in) / static_cast<double>(in->PixelPerImage);
    const int64_t n = in->Header.Cont.N.x;
    once = [=, &sink] {
      contourMap map{};
      map.data = values->data();
      map.x = map.y = map.z = {n, 0, n - 1.0, 1};
      contour c{};
      createContour(&c, 2, level, map);
      sink = sink + (c.first != nullptr);
      contourFree(&c);
    };
  } else if (workload == "spline") {
    const std::vector<char> knots = readRaw(dir + "/spline_knots.f32");
    const std::vector<char> at = readRaw(dir + "/spline_at.f64");
    const size_t n = knots.size() / 8;
    auto* x = new floatVector, *y = new floatVector, *z = new floatVector;
    floatVectorInit(x, n);
    floatVectorInit(y, n);
    floatVectorInit(z, n);
    std::memcpy(x->data, knots.data(), 4 * n);
    std::memcpy(y->data, knots.data() + 4 * n, 4 * n);
    auto* points = new std::vector<double>(at.size() / 8);
    std::memcpy(points->data(), at.data(), at.size());
    once = [=, &sink] {
      lVectorSplineTableMake(x, y, z);
      double s = 0.0;
      for (double a : *points) s += lVectorSpline(x, y, z, a);
      sink = sink + s;
    };
  } else if (workload == "bilateral") {
    mrcImage* in = input("bilateral.mrc");
    once = [=, &sink] {
      lmrcImageBilateralFilterInfo info;
      std::memset(&info, 0, sizeof info);
      info.flagKernelSize = 1;
      info.KernelSize = {13, 13, 1};
      info.SigmaSpace = {2.0f, 2.0f, 2.0f};
      info.SigmaDensity = 0.1f;
      Image out;
      lmrcImageBilateralFilter(&out.m, in, info);
      sink = sink + out.m.ImageFloatImage[1];
    };
  } else if (workload == "convolution") {
    mrcImage* in = input("rotate.mrc");
    mrcImage* kernel = input("kernel5.mrc");
    once = [=, &sink] {
      Image out;
      lmrcImageConvolution(&out.m, in, kernel);
      sink = sink + out.m.ImageFloatImage[1];
    };
  } else {
    fail("unknown workload " + workload);
  }

  auto processorSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  // Untimed runs first: the first touch of new memory, of the code and of
  // the plans is not what a long-running caller pays. One is not enough for
  // the memory: a new process's allocator hands out fresh pages (each
  // touched for the first time, at a cost per page) for the first few large
  // blocks, until freeing them has raised its threshold for mapping blocks
  // of their own; the peers' long-running interpreter has passed that stage.
  for (int warm = 0; warm < 3; ++warm) once();
  for (int r = 0; r < repetitions; ++r) {
    const double cpu = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    once();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %.6f\n", took.count(), processorSeconds() - cpu);
    std::fflush(stdout);
  }
  return sink == 12345.678 ? 2 : 0;
}
