// Links libyuv, libpng and Google Benchmark for the target; built, not run.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <png.h>

#include <cstdint>
#include <vector>

static void BM_I420ToARGB(benchmark::State& state) {
    const int w = 64, h = 64;
    std::vector<uint8_t> y(w * h), u(w * h / 4), v(w * h / 4), argb(w * h * 4);
    for (auto _ : state) {
        libyuv::I420ToARGB(y.data(), w, u.data(), w / 2, v.data(), w / 2, argb.data(), w * 4, w, h);
        benchmark::DoNotOptimize(argb.data());
    }
    state.SetLabel(png_get_libpng_ver(nullptr));
}
BENCHMARK(BM_I420ToARGB);
BENCHMARK_MAIN();
