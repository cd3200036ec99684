/*
 * Walks the widget tree below root one level at a time. It stops at each base frame or base form
 * and leaves that subtree to the widget's own ApplyGridRowHeight. It gives every plain table view
 * a fixed header and fixed rows, then descends into that view's children too.
 */
#include "app/GridHeights.h"

#include "app/TBaseForm.h"
#include "app/TBaseFrame.h"

#include <QHeaderView>
#include <QTableView>

namespace kerno {

void applyGridHeightsBelow(QWidget *root, int headerHeight, int rowHeight)
{
    const auto children = root->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (auto *frame = qobject_cast<TBaseFrame *>(child)) {
            frame->ApplyGridRowHeight(headerHeight, rowHeight);
            // The recursion does not enter a frame or form, so its own rule is the only one
            // applied to its grids.
            continue;
        }
        if (auto *form = qobject_cast<TBaseForm *>(child)) {
            form->ApplyGridRowHeight(headerHeight, rowHeight);
            continue;
        }
        if (auto *table = qobject_cast<QTableView *>(child)) {
            table->horizontalHeader()->setFixedHeight(headerHeight);
            // The minimum is only lowered, never raised. A row height below the current minimum
            // then still takes effect.
            table->verticalHeader()->setMinimumSectionSize(qMin(rowHeight, table->verticalHeader()->minimumSectionSize()));
            table->verticalHeader()->setDefaultSectionSize(rowHeight);
            table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        }
        applyGridHeightsBelow(child, headerHeight, rowHeight);
    }
}

} // namespace kerno
