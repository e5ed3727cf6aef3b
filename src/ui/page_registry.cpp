#include "ui/page_registry.h"

// Components, one include and one line each below.

namespace tessaly {

std::vector<std::unique_ptr<PageComponent>> CreatePageComponents(PageContext& context) {
    std::vector<std::unique_ptr<PageComponent>> all;
    (void)context;
    return all;
}

}  // namespace tessaly
