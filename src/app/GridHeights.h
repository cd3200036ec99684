#pragma once

class QWidget;

namespace kerno {

// Gives every grid table view under root the header height and data row height. A nested base form or
// frame is asked to do the same for its own widgets (ApplyGridRowHeight), so a frame that overrides it
// keeps control of its grids.
void applyGridHeightsBelow(QWidget *root, int headerHeight, int rowHeight);

} // namespace kerno
