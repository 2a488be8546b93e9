// A 4096x2160 frame through each row processor with the effect's default
// settings, single-threaded, beside a plain copy of the same frame: the
// ceiling no processor can beat.
#include "core/Converter.h"
#include "pixels/RowProcessors.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace quorallix;

namespace {

constexpr int WIDTH = 4096;
constexpr int HEIGHT = 2160;

template <typename Channel>
std::vector<Channel> testFrame()
{
    std::vector<Channel> frame(size_t(WIDTH) * HEIGHT * 4);
    for (size_t i = 0; i < frame.size(); ++i) {
        if constexpr (std::is_same_v<Channel, float>)
            frame[i] = float(i % 1021) / 1020.0f;
        else
            frame[i] = Channel(i * 2654435761u >> (sizeof(Channel) == 1 ? 24 : 17));
    }
    return frame;
}

template <typename Channel>
void frameThrough(benchmark::State& state, RowProcessorFn process)
{
    const ForwardQuorallix converter(CURVE_REC709, 2.2f, SPACE_SRGB, ADAPT_TEMPERATURE, 5900, true, 2.6f);
    std::vector<Channel> in = testFrame<Channel>(), out(in.size());
    RowJob job{WIDTH, &converter};
    const size_t rowChannels = size_t(WIDTH) * 4;
    for (auto _ : state) {
        for (int y = 0; y < HEIGHT; ++y)
            process(&job, 0, y, in.data() + y * rowChannels, out.data() + y * rowChannels);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const int64_t pixels = int64_t(state.iterations()) * WIDTH * HEIGHT;
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(pixels * 4 * int64_t(sizeof(Channel)));
}

template <typename Channel>
void frameCopy(benchmark::State& state)
{
    std::vector<Channel> in = testFrame<Channel>(), out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(Channel));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const int64_t pixels = int64_t(state.iterations()) * WIDTH * HEIGHT;
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(pixels * 4 * int64_t(sizeof(Channel)));
}

} // namespace

int main(int argc, char** argv)
{
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("frameThrough/ARGB8", frameThrough<uint8_t>, processRowARGB8)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("frameThrough/ARGB16", frameThrough<uint16_t>, processRowARGB16)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("frameThrough/ARGBFloat", frameThrough<float>, processRowARGBFloat)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("frameThrough/BGRA8", frameThrough<uint8_t>, processRowBGRA8)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("frameThrough/BGRA16", frameThrough<uint16_t>, processRowBGRA16)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("frameThrough/BGRAFloat", frameThrough<float>, processRowBGRAFloat)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("frameCopy/8-bit", frameCopy<uint8_t>)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("frameCopy/16-bit", frameCopy<uint16_t>)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("frameCopy/float", frameCopy<float>)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
