#pragma once
#include <memory>
#include <vector>

#include "ui/window/page_component.h"

namespace tessaly {

// Every page component of the main window, in the order they build and refresh.
std::vector<std::unique_ptr<PageComponent>> CreatePageComponents(PageContext& context);

}  // namespace tessaly
