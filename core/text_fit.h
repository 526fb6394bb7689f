// Texts that must stay inside a box (option bars, name boxes): the font size comes down step by
// step until the laid-out text fits, wrapping onto more lines only where the box allows it.
#pragma once

#include "engine/node.h"

namespace chidon {

// Shrinks `node`'s font until its one-line width is at most `max_w`. With `max_h` above 0 the
// text may also wrap at `max_w` once one line would need a size below 80 % of the original,
// as long as the wrapped block stays within `max_h`. Never goes below 30 % of the original.
void fit_text(const engine::NodePtr& node, float max_w, float max_h = 0);

}  // namespace chidon
