// The progress hook (zemProgress.h): a long library call counts its steps
// up to the total, calls the hook only from the calling thread, and gives
// the same pixels and numbers with or without a hook, for 1 or 2 threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lmrcImageFourierPowerSpectrum.h"
#include "lmrcImageRotation.h"
#include "mrcImage.h"
#include "testImage.h"
#include "zemProgress.h"

namespace {

struct Call {
  std::string what;
  long done, total;
  std::thread::id thread;
};

extern "C" void record(const char* what, long done, long total, void* data) {
  static_cast<std::vector<Call>*>(data)->push_back({what, done, total, std::this_thread::get_id()});
}

void fill(TestImage& img) {
  const auto& n = img->Header.Cont.N;
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y)
      for (int x = 0; x < n.x; ++x)
        (mrcPixelDataSet)(img, x, y, z, std::sin(0.4 * x + 0.3 * y) + 0.1 * z * z, mrcPixelRePart);
}

// The calls of one operation: from this thread, one name, counts rising
// within 1..total and ending at total.
void expectCounted(const std::vector<Call>& calls, const std::string& what, long total) {
  ASSERT_FALSE(calls.empty()) << what;
  long previous = 0;
  for (const Call& c : calls) {
    EXPECT_EQ(c.what, what);
    EXPECT_EQ(c.total, total) << what;
    EXPECT_GE(c.done, previous) << what;
    EXPECT_GE(c.done, 1) << what;
    EXPECT_LE(c.done, total) << what;
    EXPECT_EQ(c.thread, std::this_thread::get_id()) << what;
    previous = c.done;
  }
  EXPECT_EQ(calls.back().done, total) << what;
}

TEST(ProgressHook, LongCallsCountTheirStepsAndKeepTheirResults) {
  TestImage in(20, 18, 30, mrcFloatImage);
  fill(in);
  const int before = omp_get_max_threads();
  for (int threads : {1, 2}) {
    omp_set_num_threads(threads);
    std::vector<Call> calls;

    TestImage plain, counted;
    zemProgressHookSet(nullptr, nullptr);
    lmrcImageRotation3DZXY(plain, in, 0.2f, 0.3f, 0.4f, mrcPixelHowLinear, 0x10);
    zemProgressHookSet(record, &calls);
    EXPECT_EQ(zemProgressActive(), 1);
    lmrcImageRotation3DZXY(counted, in, 0.2f, 0.3f, 0.4f, mrcPixelHowLinear, 0x10);
    zemProgressHookSet(nullptr, nullptr);
    expectCounted(calls, "rotating sections", 30);
    EXPECT_EQ(std::memcmp(plain->Image, counted->Image, static_cast<size_t>(plain->BytePerImage)), 0)
        << threads << " threads";

    calls.clear();
    lmrcImageFourierPowerSpectrumInfo info{1.0, 1.0, 1.0};
    const mrcImageFourierPowerSpectrum a = lmrcImageFourierPowerSpectrum(in, &info, 0);
    zemProgressHookSet(record, &calls);
    const mrcImageFourierPowerSpectrum b = lmrcImageFourierPowerSpectrum(in, &info, 0);
    zemProgressHookSet(nullptr, nullptr);
    expectCounted(calls, "spectrum rows", 30 * 18);
    ASSERT_EQ(a.n, b.n);
    EXPECT_EQ(std::memcmp(a.h, b.h, static_cast<size_t>(a.n) * sizeof(double)), 0);
    lmrcImageFourierPowerSpectrumDeleteSpectrum(a);
    lmrcImageFourierPowerSpectrumDeleteSpectrum(b);
  }
  omp_set_num_threads(before);
  EXPECT_EQ(zemProgressActive(), 0);
}

}  // namespace
