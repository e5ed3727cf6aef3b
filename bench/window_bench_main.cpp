// The entry of the benchmarks that measure the editor's real window offscreen: the editor's own
// application object, then Google Benchmark as usual.
#include <benchmark/benchmark.h>

#include "ui/window/application.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tessaly::TessalyApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
