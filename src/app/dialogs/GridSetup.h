#pragma once

class QTableView;

namespace kerno {

// The look every grid of the dialogs shares: whole rows selected one at a time, no editing by typing,
// the last column stretched, the check box column narrow.
void setupDialogGrid(QTableView *grid, int checkColumn = -1);

} // namespace kerno
