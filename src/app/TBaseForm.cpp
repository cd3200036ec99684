/*
 * Runs a dialog's one-time setup on its first Polish event: it relabels the dialog, then gives
 * every grid below it the configured heights.
 */
#include "app/TBaseForm.h"

#include "app/GridHeights.h"
#include "app/TSetting.h"

#include <QEvent>

namespace kerno {

TBaseForm::TBaseForm(QWidget *parent) : QDialog(parent) {}

void TBaseForm::ApplyGridRowHeight(int headerHeight, int rowHeight)
{
    applyGridHeightsBelow(this, headerHeight, rowHeight);
}

bool TBaseForm::event(QEvent *event)
{
    // m_created keeps later Polish events from repeating the setup. When no AppSetting exists, the
    // heights are skipped.
    if (event->type() == QEvent::Polish && !m_created) {
        m_created = true;
        ApplyLanguage();
        if (hasAppSetting())
            ApplyGridRowHeight(AppSetting().GridHeaderHeight(), AppSetting().GridRowHeight());
    }
    return QDialog::event(event);
}

} // namespace kerno
