/*
 * Creates the page components and returns them in one list that owns them.
 */
#include "ui/page_registry.h"

// Components, one include and one line each below.
#include "ui/channel_strips.h"
#include "ui/dynamics_pages.h"
#include "ui/level_meters.h"
#include "ui/output_pages.h"

namespace tessaly {

std::vector<std::unique_ptr<PageComponent>> CreatePageComponents(PageContext& context) {
    std::vector<std::unique_ptr<PageComponent>> all;
    all.push_back(std::make_unique<ChannelStrips>(context));
    auto dynamics = std::make_unique<DynamicsPages>(context);
    // Taken before the move, which leaves the object at its address; the meters' two lambdas read
    // through it, so the dynamics pages must outlive their calls.
    const DynamicsPlotState* plots = dynamics.get();
    all.push_back(std::move(dynamics));
    all.push_back(std::make_unique<LevelMeters>(
        context, LevelSources{[plots] { return plots->GatePlotInput(); }, [plots] { return plots->CompPlotOutput(); }}));
    all.push_back(std::make_unique<OutputPages>(context));
    return all;
}

}  // namespace tessaly
