// Response math: a full recompute of outputs (7 bands + low-cut + high-cut + total, 12 sections
// per output), the drag steps, and one section the slow way; then the same four outputs by
// scipy's sosfreqz (run by /usr/bin/python3 through curves_peer.py) for time and values.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "curves/plot.h"
#include "curves/plot_target.h"
#include "curves/response_grid.h"
#include "curves/response_passes.h"
#include "model/value_grid.h"

namespace tessaly {
namespace {

// Times the plot's curve math at several grains, from one section up to four whole outputs, then
// checks the values against an independent computation. Setup supplies the same filters to the
// benchmarks, which draw into a CopyingTarget, and to ComparePeer, which builds its own plots
// after the timing is over. The Reporter carries one figure, the four-output magnitude time, from
// the benchmark run to that comparison, so main has to run the benchmarks first. The peer gets the
// filters as section coefficients and returns times followed by total curves.
constexpr int kOutputs = 4;
constexpr int kLowCutCode = 8;    // BW -24: two sections
constexpr int kHighCutCode = 11;  // Butterworth 30 dB/octave: three sections

struct OutputSetup {
    std::array<BandValues, 7> bands;
    Crossover crossover;
    int channel;
};

// Deterministic, so the timed outputs and those sent to the peer have the same filters. Output 3,
// for example, has s = 1.3, which puts its first band at 81.9 Hz and its sixth at 11700 Hz.
OutputSetup Setup(int output) {
    const double s = 1.0 + 0.1 * output;  // each output a little different
    OutputSetup o;
    o.bands = {{{63.0 * s, 4.0, 1.4, 0, false},
                {120.0 * s, -3.0, 0.71, 1, false},
                {400.0 * s, -6.0, 4.0, 0, false},
                {1200.0 * s, 2.5, 2.0, 0, false},
                {6000.0 * s, 3.0, 0.71, 2, false},
                {9000.0 * s, -4.0, 8.0, 0, false},
                {2000.0 * s, -2.0, 1.0, 0, false}}};
    // These are codes that CrossoverFrequency turns into a frequency, not hertz. They run from 31
    // to 34 here and from 295 down to 292 for the high-cut.
    o.crossover.hpfFreq = static_cast<std::uint16_t>(31 + output);
    o.crossover.hpfSlope = kLowCutCode;
    o.crossover.lpfFreq = static_cast<std::uint16_t>(295 - output);
    o.crossover.lpfSlope = kHighCutCode;
    o.channel = 4 + output;
    return o;
}

// Takes what a plot control takes: a copy of every curve it is given to draw or fill.
class CopyingTarget : public PlotTarget {
  public:
    void FFTDraw(std::span<const double> y, int, Colour, int) override { Copy(y); }
    bool RemovePlot(int) override { return true; }
    void DrawBlock(double, double, Colour, int, bool, int) override {}
    void SetBlockParameter(int, double, double, double, FilterKind) override {}
    void DrawParam(int, double, double, double, double, Colour) override {}
    void DrawCurveFill(int, std::span<const double> curve) override { Copy(curve); }
    void SetCurveDisplay(bool) override {}

  private:
    // A curve may hold at most kGridPoints values, since std::copy does not check the size of
    // copy_. DoNotOptimize makes the copy count as used, so the compiler cannot drop it from the
    // timed work.
    void Copy(std::span<const double> y) {
        std::copy(y.begin(), y.end(), copy_.begin());
        benchmark::DoNotOptimize(copy_.data());
    }
    std::array<double, kGridPoints> copy_{};
};

// Seven bands, low-cut and high-cut, one total, as for a mode switch or a full refresh.
void FullRecompute(Plot& plot, const OutputSetup& o) {
    ComputeOutputCurves(plot, o.bands, o.crossover, o.channel);
}

void BM_OneOutputFull(benchmark::State& state, bool phase) {
    // Declared before the plot, which keeps a pointer to it, so that it is destroyed after it.
    CopyingTarget target;
    Plot plot(&target);
    plot.SetPhaseMode(phase);
    const OutputSetup o = Setup(0);
    for (auto _ : state) FullRecompute(plot, o);
}
BENCHMARK_CAPTURE(BM_OneOutputFull, magnitude, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OneOutputFull, phase, true)->Unit(benchmark::kMicrosecond);

void BM_FourOutputsFull(benchmark::State& state, bool phase) {
    CopyingTarget target;
    std::vector<std::unique_ptr<Plot>> plots;
    std::vector<OutputSetup> setups;
    for (int k = 0; k < kOutputs; ++k) {
        plots.push_back(std::make_unique<Plot>(&target));
        plots.back()->SetPhaseMode(phase);
        setups.push_back(Setup(k));
    }
    // One iteration covers all four outputs, so the reported time is for the set and compares
    // directly with the peer's figure, which is also for four outputs.
    for (auto _ : state)
        for (int k = 0; k < kOutputs; ++k) FullRecompute(*plots[k], setups[k]);
}
BENCHMARK_CAPTURE(BM_FourOutputsFull, magnitude, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FourOutputsFull, phase, true)->Unit(benchmark::kMicrosecond);

// One mouse step on a band, as the curve timer runs it: the band's section and handle, the
// selected band's fill, the total.
void BM_DragStepBand(benchmark::State& state, bool phase) {
    CopyingTarget target;
    Plot plot(&target);
    plot.SetPhaseMode(phase);
    const OutputSetup o = Setup(0);
    // Fills every slot before the timing starts, so that the totals drawn in the loop include the
    // other bands and the crossover.
    FullRecompute(plot, o);
    BandValues band = o.bands[2];
    int step = 0;
    for (auto _ : state) {
        // Walks the grid indices 100 to 199 and starts over: step 99 gives 199, step 100 gives 100
        // again. The frequency thus differs from the previous step's each time.
        band.frequency = IndexToFreq(100 + step % 100);
        ++step;
        // The band comes first because its fill and the total are drawn from the curve it leaves
        // in the plot.
        ComputeBand(plot, 2, band);
        plot.ShowBandDetail(band.type, 2, band.gain, band.q, true);
        plot.DrawTotal(o.channel);
    }
}
BENCHMARK_CAPTURE(BM_DragStepBand, magnitude, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DragStepBand, phase, true)->Unit(benchmark::kMicrosecond);

// One mouse step on the low-cut handle: its stages and their sum, its fill, the total.
void BM_DragStepCrossover(benchmark::State& state) {
    CopyingTarget target;
    Plot plot(&target);
    const OutputSetup o = Setup(0);
    FullRecompute(plot, o);
    int step = 0;
    for (auto _ : state) {
        ComputeCrossover(plot, true, kLowCutCode, CrossoverFrequency(20 + step % 100));
        ++step;
        plot.ShowBandDetail(5, Plot::kLowCutSlot, 0, 0, true);
        plot.DrawTotal(o.channel);
    }
}
BENCHMARK(BM_DragStepCrossover)->Unit(benchmark::kMicrosecond);

// One section evaluated per point with the grid frequency, four cosines, four sines and a
// logarithm, for scale.
void BM_SectionNaive(benchmark::State& state) {
    const Biquad c = DesignSection(FilterKind::Peak, 6.0, 1000.0, 1.0, 0, 0);
    std::array<double, kGridPoints> out;
    for (auto _ : state) {
        for (int i = 0; i < kGridPoints; ++i) {
            // Equals 48000 to the power i / kGridPoints: 1 Hz at i = 0, about 219 Hz halfway, and
            // just under 48 kHz at the last point.
            const double f = std::pow(10.0, i * std::log10(48000.0) / kGridPoints);
            // Radians per sample at a 96 kHz sample rate, where 48 kHz is half the rate: 24 kHz
            // gives pi / 2.
            const double w = std::numbers::pi * f / 48000.0;
            const double reN = c.b0 + c.b1 * std::cos(w) + c.b2 * std::cos(2 * w);
            const double imN = -c.b1 * std::sin(w) - c.b2 * std::sin(2 * w);
            const double reD = 1 + c.a1 * std::cos(w) + c.a2 * std::cos(2 * w);
            const double imD = -c.a1 * std::sin(w) - c.a2 * std::sin(2 * w);
            // The ratio is denominator over numerator, and the minus sign turns it back into gain:
            // a gain of 2 gives -20 * log10(0.5), about +6.02 dB.
            out[i] = -20 * std::log10(std::hypot(reD, imD) / std::hypot(reN, imN));
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SectionNaive)->Unit(benchmark::kMicrosecond);

// The same peak section as in BM_SectionNaive, so the two times compare directly. The design is
// outside the loop in both, leaving only the evaluation timed.
void BM_Section(benchmark::State& state) {
    const Biquad c = DesignSection(FilterKind::Peak, 6.0, 1000.0, 1.0, 0, 0);
    std::array<double, kGridPoints> out;
    for (auto _ : state) {
        EvaluateMagnitude(c, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Section)->Unit(benchmark::kMicrosecond);

// Keeps the console output and remembers the four-output magnitude time (the median when the
// run is repeated) for the comparison.
class Reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // A match at position 0 means "starts with", so names with a suffix for repetitions or
            // other options still count, while the phase variant does not.
            if (r.run_name.str().rfind("BM_FourOutputsFull/magnitude", 0) != 0) continue;
            // The unit is microseconds.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                fourOutputsUs = r.GetAdjustedRealTime(), haveMedian = true;
            else if (r.run_type == Run::RT_Iteration && !haveMedian)
                fourOutputsUs = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Stays 0 when a filter on the command line leaves that benchmark out; ComparePeer then prints
    // no speed ratio.
    double fourOutputsUs = 0;
    bool haveMedian = false;
};

// The sections of an output in the order of its slots, as b0 b1 b2 1 a1 a2 rows.
std::vector<Biquad> Sections(const OutputSetup& o) {
    std::vector<Biquad> s;
    for (const BandValues& b : o.bands)
        s.push_back(DesignSection(KindForType(b.type), b.gain, b.frequency, b.q, 0, 0));
    const struct {
        bool highPass;
        int code;
        double f;
    } xo[] = {{true, o.crossover.hpfSlope, CrossoverFrequency(o.crossover.hpfFreq)},
              {false, o.crossover.lpfSlope, CrossoverFrequency(o.crossover.lpfFreq)}};
    // Low-cut before high-cut, with unused stages skipped. With the codes of Setup this adds 2 and
    // 3 sections to the 7 bands, 12 in all. The designs must match those the plot uses, or the
    // comparison shows a difference that is not numerical.
    for (const auto& x : xo)
        for (const CrossoverStage& st : CrossoverStages(x.code))
            if (st.order != CrossoverStage::Order::None)
                s.push_back(DesignSection(StageKind(st.order, x.highPass), 0, x.f, 0.05, st.a, st.b));
    return s;
}

// Each failure here only ends the comparison; it does not change the program's exit status. The
// file has one line of angular frequencies, then one line of sections per output.
void ComparePeer(double oursUs) {
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0) {
        std::printf("\nscipy peer skipped: %s not found\n", python);
        return;
    }
    char path[] = "/tmp/bench_curves_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return;
    // Only the reserved name is needed; the stream below opens the file again by path.
    close(fd);
    std::vector<std::unique_ptr<Plot>> plots;
    {
        // The enclosing block closes the stream, and so flushes it, before the peer reads the
        // file.
        std::ofstream in(path);
        // 17 significant digits bring a double back exactly, so the peer works on the same
        // coefficients.
        in.precision(17);
        for (int i = 0; i < kGridPoints; ++i) in << std::numbers::pi * Grid().freq[i] / 48000.0 << ' ';
        in << '\n';
        for (int k = 0; k < kOutputs; ++k) {
            const OutputSetup o = Setup(k);
            plots.push_back(std::make_unique<Plot>());
            FullRecompute(*plots.back(), o);
            const std::vector<Biquad> sections = Sections(o);
            if (k == 0) std::printf("\n%zu sections per output\n", sections.size());
            for (const Biquad& c : sections)
                in << c.b0 << ' ' << c.b1 << ' ' << c.b2 << " 1 " << c.a1 << ' ' << c.a2 << ' ';
            in << '\n';
        }
    }
    const std::string command = std::string(python) + " " + CURVES_PEER_SCRIPT + " " + path + " 200";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    if (pipe) {
        char buffer[65536];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        // pclose waits for the peer to end, so the file can be removed afterwards. A peer ended by
        // a signal has no exit status and is shown as -1.
        const int status = pclose(pipe);
        if (status != 0) {
            std::printf("scipy peer skipped (exit status %d)\n",
                        WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            std::remove(path);
            return;
        }
    }
    std::remove(path);
    std::istringstream out(text);
    std::string key;
    double medianUs = 0, minUs = 0;
    int repeats = 0;
    // The labels are read only to step over them; the order of the three figures is what counts.
    out >> key >> medianUs >> key >> minUs >> key >> repeats;
    double worst = 0, worstHz = 0;
    int compared = 0;
    for (int k = 0; k < kOutputs; ++k) {
        const auto ours = plots[static_cast<std::size_t>(k)]->Curve(Plot::kTotalSlot);
        for (int i = 0; i < kGridPoints; ++i) {
            double theirs = 0;
            out >> theirs;
            // Skipped only after the peer's value has been read, which keeps both sequences at the
            // same point. Very far down, tiny absolute errors become large differences in dB.
            if (ours[i] < -100) continue;
            ++compared;
            if (std::fabs(ours[i] - theirs) > worst) {
                worst = std::fabs(ours[i] - theirs);
                worstHz = Grid().freq[i];
            }
        }
    }
    // A failed read leaves the stream failed, so one test after the loops catches missing or
    // malformed output, including a pipe that never opened. Reaching the end right after the last
    // number is not a failure.
    if (!out || compared == 0) {
        std::printf("scipy peer gave no usable values\n");
        return;
    }
    std::printf("scipy sosfreqz, 4 outputs, magnitude: median %.1f us, min %.1f us (%d repeats)\n", medianUs,
                minUs, repeats);
    if (oursUs > 0)
        std::printf("BM_FourOutputsFull/magnitude: %.1f us, %.1fx faster than the peer's median\n", oursUs,
                    medianUs / oursUs);
    std::printf("largest difference of the totals above -100 dB: %.3g dB (at %.1f Hz) over %d points\n",
                worst, worstHz, compared);
}

}  // namespace
}  // namespace tessaly

// Written out rather than left to BENCHMARK_MAIN because the reporter must outlive the run to hand
// its figure to ComparePeer.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tessaly::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tessaly::ComparePeer(reporter.fourOutputsUs);
    benchmark::Shutdown();
    return 0;
}
