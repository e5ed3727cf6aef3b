// The long lossy-link soak: 10 000 random edits of every kind through the editor's real engine to
// the simulated unit, at 2 % and at 20 % lost frames with 0.2 % of reply bytes altered, with the
// figures of each run. Exits non-zero when the unit ends with another program than the editor
// although no link error told the user.
//
//     build/bin/soak_link [--edits N] [--seed S]

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "testing/soak.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tessaly::test::SoakConfig base;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--edits") == 0) base.edits = std::stoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seed") == 0)
            base.seed = static_cast<std::uint32_t>(std::stoul(argv[i + 1]));
    }
    int failed = 0;
    for (double loss : {0.02, 0.20}) {
        tessaly::test::SoakConfig cfg = base;
        cfg.dropFrames = loss;
        const tessaly::test::SoakResult r = tessaly::test::RunSoak(cfg);
        std::printf("%s\n", tessaly::test::Describe(cfg, r).c_str());
        const bool silentDivergence = r.linkErrors == 0 && r.differingBytes != 0;
        if (!r.readOut || silentDivergence || r.handlerFailures != 0) ++failed;
    }
    return failed == 0 ? 0 : 1;
}
