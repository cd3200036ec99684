/*
 * Runs an embedded view's one-time setup on its first Polish event: it relabels the view, then
 * sizes the grids below it.
 */
#include "app/TBaseFrame.h"

#include "app/GridHeights.h"
#include "app/TSetting.h"

#include <QEvent>

namespace kerno {

TBaseFrame::TBaseFrame(QWidget *parent) : QFrame(parent) {}

void TBaseFrame::ApplyGridRowHeight(int headerHeight, int rowHeight)
{
    applyGridHeightsBelow(this, headerHeight, rowHeight);
}

bool TBaseFrame::event(QEvent *event)
{
    // The flag makes this run once per frame. Without an AppSetting, only the relabelling happens.
    if (event->type() == QEvent::Polish && !m_created) {
        m_created = true;
        ApplyLanguage();
        if (hasAppSetting())
            ApplyGridRowHeight(AppSetting().GridHeaderHeight(), AppSetting().GridRowHeight());
    }
    return QFrame::event(event);
}

} // namespace kerno
