/*
 * Applies the shared table look to a grid. A negative checkColumn, which is the default, leaves
 * every column's resize mode as it is.
 */
#include "app/dialogs/GridSetup.h"

#include <QHeaderView>
#include <QTableView>

namespace kerno {

void setupDialogGrid(QTableView *grid, int checkColumn)
{
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the next control instead of moving through its cells.
    grid->setTabKeyNavigation(false);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setWordWrap(false);
    if (checkColumn >= 0)
        grid->horizontalHeader()->setSectionResizeMode(checkColumn, QHeaderView::ResizeToContents);
}

} // namespace kerno
