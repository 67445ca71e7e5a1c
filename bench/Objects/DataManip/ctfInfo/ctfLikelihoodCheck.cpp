// How far the truth can be told from noise on a simulated micrograph: the
// exact Whittle log-likelihood of the whole micrograph's periodogram under
// the simulation's own model (white specimen through the CTF with its
// envelope, white noise of the known variance), compared at the truth and
// at ctfEstimate's answer, each maximised locally over mean defocus and the
// two astigmatism components. When the answer's local maximum is higher
// than the truth's, even the ideal likelihood prefers the wrong answer: no
// estimator can find the truth on that micrograph.
//
//   ctf_likelihood_check [cases [size [seed [snr]]]]
// draws the cases as ctf_estimate_sweep does (same seed: same cases); the
// band is 30 A to 0.9 x Nyquist, where the specimen's blobs add nothing.
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "ctfEstimate.h"
#include "ctfSimulation.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Periodogram {
  std::vector<double> kx, ky, power;
};

// |F|^2 / pixels of the image's coefficients with kx > 0 in the band.
Periodogram periodogramOf(const mrcImage& m, double px) {
  const int n = m.Header.Cont.N.x;
  const int hx = n / 2 + 1;
  std::vector<double> in(static_cast<size_t>(n) * n);
  const float* v = reinterpret_cast<const float*>(m.Image);
  for (size_t i = 0; i < in.size(); ++i) in[i] = v[i];
  std::vector<fftw_complex> out(static_cast<size_t>(n) * hx);
  fftw_plan plan = fftw_plan_dft_r2c_2d(n, n, in.data(), out.data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  Periodogram p;
  const double dk = 1.0 / (n * px), kLow = 1.0 / 30.0, kHigh = 0.9 * 0.5 / px;
  for (int row = 0; row < n; ++row) {
    const int iy = row < n / 2 ? row : row - n;
    for (int ix = 1; ix < hx - 1; ++ix) {
      const double k = std::hypot(ix * dk, iy * dk);
      if (k < kLow || k > kHigh) continue;
      const fftw_complex& c = out[static_cast<size_t>(row) * hx + ix];
      p.kx.push_back(ix * dk);
      p.ky.push_back(iy * dk);
      p.power.push_back((c[0] * c[0] + c[1] * c[1]) / (static_cast<double>(n) * n));
    }
  }
  return p;
}

// Parameters: mean defocus, hx, hy (Angstrom), astigmatism (hx, hy) = h (cos 2a, sin 2a).
// The transfer is the evaluator's (ctfInfo.h) for the simulation's record:
// -(w1 sin chi + w2 cos chi) times the spatial-coherence envelope.
double logLikelihood(const Periodogram& p, const zemtest::CtfCase& c, double noise, const std::array<double, 3>& q) {
  const ctfInfo ctf = zemtest::simulationCtf(c);
  const double lambda = ctfElectronWavelength(c.kV);
  const double cs = ctf.Cs * 1e7;
  const double r = ctf.ratioOfAmpToPhase, norm = std::sqrt(1.0 + r * r), w1 = 1.0 / norm, w2 = r / norm;
  const double qa = kPi * ctf.Ain * 1e-3 / lambda;
  double sum = 0.0;
  for (size_t i = 0; i < p.power.size(); ++i) {
    const double k2 = p.kx[i] * p.kx[i] + p.ky[i] * p.ky[i], k = std::sqrt(k2);
    const double c2 = (p.kx[i] * p.kx[i] - p.ky[i] * p.ky[i]) / k2, s2 = 2.0 * p.kx[i] * p.ky[i] / k2;
    const double df = q[0] + q[1] * c2 + q[2] * s2;
    const double chi = kPi * lambda * df * k2 - 0.5 * kPi * cs * lambda * lambda * lambda * k2 * k2;
    const double gradient = cs * lambda * lambda * lambda * k2 * k - df * lambda * k;
    const double transfer = -(w1 * std::sin(chi) + w2 * std::cos(chi)) * std::exp(-qa * qa * gradient * gradient);
    const double mu = noise + transfer * transfer;
    sum -= std::log(mu) + p.power[i] / mu;
  }
  return sum;
}

// Nelder-Mead maximum of the log-likelihood from q.
double maximise(const Periodogram& p, const zemtest::CtfCase& c, double noise, std::array<double, 3>* q) {
  const double steps[3] = {50.0, 50.0, 50.0};
  std::array<std::array<double, 3>, 4> s;
  std::array<double, 4> f;
  for (int i = 0; i < 4; ++i) {
    s[i] = *q;
    if (i > 0) s[i][i - 1] += steps[i - 1];
    f[i] = -logLikelihood(p, c, noise, s[i]);
  }
  for (int it = 0; it < 150; ++it) {
    int order[4] = {0, 1, 2, 3};
    std::sort(order, order + 4, [&](int a, int b) { return f[a] < f[b]; });
    const int lo = order[0], hi = order[3], next = order[2];
    std::array<double, 3> centre{};
    for (int i = 0; i < 4; ++i)
      if (i != hi)
        for (int d = 0; d < 3; ++d) centre[d] += s[i][d] / 3.0;
    auto along = [&](double t) {
      std::array<double, 3> v;
      for (int d = 0; d < 3; ++d) v[d] = centre[d] + t * (s[hi][d] - centre[d]);
      return v;
    };
    const auto r = along(-1.0);
    const double fr = -logLikelihood(p, c, noise, r);
    if (fr < f[lo]) {
      const auto e = along(-2.0);
      const double fe = -logLikelihood(p, c, noise, e);
      if (fe < fr) { s[hi] = e; f[hi] = fe; } else { s[hi] = r; f[hi] = fr; }
    } else if (fr < f[next]) {
      s[hi] = r;
      f[hi] = fr;
    } else {
      const auto k = along(fr < f[hi] ? -0.5 : 0.5);
      const double fk = -logLikelihood(p, c, noise, k);
      if (fk < std::min(fr, f[hi])) {
        s[hi] = k;
        f[hi] = fk;
      } else {
        for (int i = 0; i < 4; ++i) {
          if (i == lo) continue;
          for (int d = 0; d < 3; ++d) s[i][d] = s[lo][d] + 0.5 * (s[i][d] - s[lo][d]);
          f[i] = -logLikelihood(p, c, noise, s[i]);
        }
      }
    }
  }
  int lo = 0;
  for (int i = 1; i < 4; ++i)
    if (f[i] < f[lo]) lo = i;
  *q = s[lo];
  return -f[lo];
}

std::array<double, 3> paramsOf(double d1, double d2, double angle) {
  const double h = 0.5 * (d1 - d2), a = 2.0 * angle * kPi / 180.0;
  return {0.5 * (d1 + d2), h * std::cos(a), h * std::sin(a)};
}

}  // namespace

int main(int argc, char** argv) {
  const int cases = argc > 1 ? std::atoi(argv[1]) : 8;
  const int size = argc > 2 ? std::atoi(argv[2]) : 1024;
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1u;
  const double snr = argc > 4 ? std::atof(argv[4]) : 0.02;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int wrong = 0, preferred = 0;
  std::printf("defocus1 defocus2 angle | fit1 fit2 angle | logL(truth max) logL(fit max) difference\n");
  for (int i = 0; i < cases; ++i) {
    zemtest::CtfCase c;
    c.size = size;
    c.pixelSize = 1.0 + 0.5 * unit(random);
    c.kV = unit(random) < 0.5 ? 200.0 : 300.0;
    c.defocus = 5000.0 + 35000.0 * unit(random);
    c.astigmatism = 2000.0 * unit(random);
    c.angle = 180.0 * unit(random);
    (void)unit(random);
    c.snr = snr;
    c.seed = seed * 1000u + static_cast<unsigned>(i);
    // The recorded signal's variance, from the same micrograph without noise.
    zemtest::CtfCase clean = c;
    clean.snr = 1e30;
    mrcImage m;
    zemtest::simulateMicrograph(&m, clean);
    double s1 = 0.0, s2 = 0.0;
    const size_t n = static_cast<size_t>(size) * size;
    for (size_t j = 0; j < n; ++j) {
      const double v = reinterpret_cast<float*>(m.Image)[j];
      s1 += v;
      s2 += v * v;
    }
    mrcImageFree(&m, "");
    const double noise = (s2 / n - (s1 / n) * (s1 / n)) / snr;
    zemtest::simulateMicrograph(&m, c);
    ctfEstimateInfo info;
    ctfEstimateInfoDefault(&info);
    info.kV = c.kV;
    ctfEstimateResult fit;
    ctfEstimate(&fit, &m, &info, 0);
    const Periodogram p = periodogramOf(m, c.pixelSize);
    std::array<double, 3> qt = paramsOf(c.defocus1(), c.defocus2(), c.angle);
    std::array<double, 3> qf = paramsOf(fit.defocus1, fit.defocus2, fit.astigmatismAngle);
    const double lt = maximise(p, c, noise, &qt), lf = maximise(p, c, noise, &qf);
    const bool off = std::fabs(fit.defocus1 - c.defocus1()) > 0.02 * c.defocus1() ||
                     std::fabs(fit.defocus2 - c.defocus2()) > 0.02 * c.defocus2();
    if (off) {
      ++wrong;
      if (lf > lt) ++preferred;
    }
    std::printf("%.0f %.0f %.1f | %.0f %.0f %.1f | %.1f %.1f %+.1f%s\n", c.defocus1(), c.defocus2(), c.angle,
                fit.defocus1, fit.defocus2, fit.astigmatismAngle, lt, lf, lf - lt,
                off ? (lf > lt ? "  off by > 2 %, preferred by the likelihood" : "  off by > 2 %") : "");
    std::fflush(stdout);
    ctfEstimateResultFree(&fit);
    mrcImageFree(&m, "");
  }
  std::printf("off by more than 2 %%: %d of %d; of those, the likelihood prefers the wrong answer: %d\n", wrong, cases,
              preferred);
  return 0;
}
