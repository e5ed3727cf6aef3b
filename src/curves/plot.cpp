#include "curves/plot.h"

namespace tessaly {

Plot::Plot() {
    for (auto& c : curves_) c.assign(kPoints, 0.0f);
}

}  // namespace tessaly
