/*
 * Creates the page components for one context and returns them in a list that owns them.
 */
#include "ui/window/page_registry.h"

// Components, one include and one line each below.
#include "ui/pages/channel_strips.h"
#include "ui/pages/dynamics_pages.h"
#include "ui/pages/level_meters.h"
#include "ui/pages/matrix_page.h"
#include "ui/pages/output_pages.h"

namespace tessaly {

std::vector<std::unique_ptr<PageComponent>> CreatePageComponents(PageContext& context) {
    std::vector<std::unique_ptr<PageComponent>> all;
    auto strips = std::make_unique<ChannelStrips>(context);
    auto dynamics = std::make_unique<DynamicsPages>(context);
    // The meters use the dynamics pages and the strips, so both are created first. Their pointers
    // must be read before the moves below empty them; the objects themselves stay where they are.
    auto levels = std::make_unique<LevelMeters>(context, *dynamics, strips.get());
    all.push_back(std::move(strips));
    all.push_back(std::move(dynamics));
    all.push_back(std::move(levels));
    all.push_back(std::make_unique<OutputPages>(context));
    all.push_back(std::make_unique<MatrixPage>(context));
    return all;
}

}  // namespace tessaly
