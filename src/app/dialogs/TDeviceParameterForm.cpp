/*
 * Lays out the parameter dialog around a DeviceParameterEditor, which owns the device and the grid
 * model and does the loading, writing and restoring through the session service. The form only
 * builds widgets, forwards button clicks and grid edits to the editor, and mirrors the editor's
 * signals in the labels, icons, progress bar and button states. Model resets, data changes on the
 * focused row and moves of the grid's current index all lead to focusChanged, which refreshes
 * "Value Range" and the Restore button. The first load starts once, just after the first show, and
 * every command checks the session before it acts.
 */
#include "app/dialogs/TDeviceParameterForm.h"

#include "app/AppObjects.h"
#include "app/MessageBoxes.h"
#include "app/dialogs/ParamValueDelegate.h"
#include "app/models/DeviceParameterEditor.h"
#include "app/models/ParamGridModel.h"
#include "ops/TSessionService.h"
#include "params/ParamEditRules.h"
#include "params/TParamItem.h"
#include "project/TDevice.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace kerno {

TDeviceParameterForm::TDeviceParameterForm(TSessionService &service, TParamTableLib &lib,
                                           const TResLanguageManager *languages, const QString &libDir,
                                           std::unique_ptr<TDevice> device, QWidget *parent)
    : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DeviceParameterForm"));
    // The number is read before the device is moved into the editor, because a moved-from
    // unique_ptr is null; the device must therefore be non-null on entry.
    const QString number = QString::fromLatin1(device->BD_RM_MSStr());
    setWindowTitle(QStringLiteral("Parameter - %1").arg(number));
    // The editor has the form as its Qt parent, so it is deleted together with the dialog.
    m_editor = new DeviceParameterEditor(service, lib, languages, libDir, std::move(device), this);

    // Top line: the table version with its failure and success icons.
    auto *versionCaption = new QLabel(QStringLiteral("Parameter Version"), this);
    m_lblVersion = new QLabel(this);
    m_lblVersion->setObjectName(QStringLiteral("lblVersion"));
    m_lblVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Both status icons are scaled to the style's small icon size, so they match the rest of the
    // line; updateIcons decides which of them is visible.
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    m_icoFailure = new QLabel(this);
    m_icoFailure->setObjectName(QStringLiteral("icoFailure"));
    m_icoFailure->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(iconSize, iconSize));
    m_icoFailure->setAccessibleName(QStringLiteral("Failed"));
    m_icoFailure->setToolTip(QStringLiteral("Failed"));
    m_icoSuccess = new QLabel(this);
    m_icoSuccess->setObjectName(QStringLiteral("icoSuccess"));
    m_icoSuccess->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(iconSize, iconSize));
    m_icoSuccess->setAccessibleName(QStringLiteral("Succeeded"));
    m_icoSuccess->setToolTip(QStringLiteral("Succeeded"));
    auto *top = new QHBoxLayout;
    top->addWidget(versionCaption);
    top->addWidget(m_lblVersion, 1);
    top->addWidget(m_icoFailure);
    top->addWidget(m_icoSuccess);

    // The property grid.
    m_grid = new QTreeView(this);
    m_grid->setObjectName(QStringLiteral("gridParameters"));
    m_grid->setModel(m_editor->model());
    // Only the value column gets the custom delegate; the caption column edits with the default
    // one.
    m_grid->setItemDelegateForColumn(ParamGridModel::ColumnValue, new ParamValueDelegate(m_grid));
    // AnyKeyPressed lets typing on a selected value cell start an edit straight away, and the
    // model reports each finished edit through valueEdited.
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                            | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setAlternatingRowColors(true);
    m_grid->setUniformRowHeights(true);
    m_grid->setAllColumnsShowFocus(true);
    m_grid->header()->setStretchLastSection(true);
    m_grid->header()->resizeSection(ParamGridModel::ColumnCaption, 260);
    m_grid->setAccessibleName(QStringLiteral("Parameters"));

    // Side: the range of the focused row and the commands.
    auto *rangeBox = new QGroupBox(QStringLiteral("Value Range"), this);
    m_lblRange = new QLabel(rangeBox);
    m_lblRange->setObjectName(QStringLiteral("lblRange"));
    auto *rangeLayout = new QVBoxLayout(rangeBox);
    rangeLayout->addWidget(m_lblRange);
    // Auto-default is turned off so that Enter, pressed while editing a value in the grid, does
    // not trigger one of the command buttons of the dialog.
    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    m_btnRestore = button("btnRestore", QStringLiteral("Restore To Default"));
    m_btnRestoreAll = button("btnRestoreAll", QStringLiteral("Restore All To Default"));
    m_btnLoad = button("btnLoad", QStringLiteral("Load Parameters"));
    auto *side = new QVBoxLayout;
    side->addWidget(rangeBox);
    side->addWidget(m_btnRestore);
    side->addWidget(m_btnRestoreAll);
    side->addWidget(m_btnLoad);
    side->addStretch();

    auto *middle = new QHBoxLayout;
    middle->addWidget(m_grid, 1);
    middle->addLayout(side);

    // Bottom line: the tip, the reading progress with its Cancel, and Close.
    auto *tipCaption = new QLabel(QStringLiteral("Tip"), this);
    m_lblTip = new QLabel(this);
    m_lblTip->setObjectName(QStringLiteral("lblTip"));
    m_lblTip->setMinimumWidth(200);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pbReading"));
    m_progress->setMaximumWidth(160);
    // Shows the count of values read over the total, e.g. "12 / 40", as set by the progressChanged
    // handler.
    m_progress->setFormat(QStringLiteral("%v / %m"));
    m_progress->setAccessibleName(QStringLiteral("Parameters read"));
    // The progress bar and Cancel stay hidden until loadingChanged(true) and are hidden again when
    // the load ends.
    m_progress->hide();
    m_btnCancel = button("btnCancel", QStringLiteral("Cancel"));
    m_btnCancel->hide();
    m_btnClose = button("btnClose", QStringLiteral("Close"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(tipCaption);
    bottom->addWidget(m_lblTip, 1);
    bottom->addWidget(m_progress);
    bottom->addWidget(m_btnCancel);
    bottom->addWidget(m_btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);
    resize(760, 560);

    connect(m_btnLoad, &QPushButton::clicked, this, &TDeviceParameterForm::LoadParameters);
    // Cancel goes straight to the editor with no connection check, so a load can be stopped even
    // after the session has gone.
    connect(m_btnCancel, &QPushButton::clicked, m_editor, &DeviceParameterEditor::cancelLoad);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnRestore, &QPushButton::clicked, this, [this] {
        if (!checkConnected())
            return;
        // The row comes from the grid's current index; focusChanged keeps this button disabled
        // when there is no current row, on group rows, on Label rows and on rows being written.
        m_editor->restoreDefault(m_editor->model()->rowOf(m_grid->currentIndex()));
    });
    connect(m_btnRestoreAll, &QPushButton::clicked, this, [this] {
        if (checkConnected())
            m_editor->restoreAll();
    });
    connect(m_editor->model(), &ParamGridModel::valueEdited, this, [this](int row, const QString &typed) {
        // A false result from writeValue is reported with the same disconnected message as the
        // connection check.
        if (!m_editor->writeValue(row, typed))
            ShowErrorAndAbort(DeviceParameterEditor::disconnectedText());
    });
    connect(m_editor, &DeviceParameterEditor::tipChanged, m_lblTip, &QLabel::setText);
    connect(m_editor, &DeviceParameterEditor::versionChanged, m_lblVersion, &QLabel::setText);
    connect(m_editor, &DeviceParameterEditor::iconsChanged, this, &TDeviceParameterForm::updateIcons);
    connect(m_editor, &DeviceParameterEditor::loadingChanged, this, &TDeviceParameterForm::loadingChanged);
    connect(m_editor, &DeviceParameterEditor::progressChanged, this, [this](int done, int total) {
        // With a total of 0, a range of 0 to 0 would turn the bar into Qt's busy indicator;
        // forcing the maximum to at least 1 shows "0 / 1" instead.
        m_progress->setRange(0, qMax(total, 1));
        m_progress->setValue(done);
    });
    connect(m_editor, &DeviceParameterEditor::readingRowChanged, this, [this](int row) {
        // Keeps the row currently being read in view while the values arrive.
        m_grid->scrollTo(m_editor->model()->indexOfRow(row));
    });
    connect(m_editor, &DeviceParameterEditor::loadFinished, this, [this] {
        // At the end of a load the grid goes back to the first row, but only when the model has
        // rows.
        if (m_editor->model()->rowCount() > 0)
            m_grid->scrollTo(m_editor->model()->index(0, 0));
        updateButtons();
    });
    connect(m_editor, &DeviceParameterEditor::restoreDone, this, &TDeviceParameterForm::focusChanged);
    // A reset replaces every row, so all groups are expanded again and the range label and buttons
    // are recomputed for whatever index is now current.
    connect(m_editor->model(), &QAbstractItemModel::modelReset, this, [this] {
        m_grid->expandAll();
        focusChanged();
        updateButtons();
    });
    connect(m_editor->model(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from) {
        // Only the first row of a change is compared with the focused row; a change to any other
        // row leaves the range label and Restore button as they are.
        if (m_editor->model()->rowOf(from) == m_editor->model()->rowOf(m_grid->currentIndex()))
            focusChanged();
    });
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this, &TDeviceParameterForm::focusChanged);

    // Sets the icons, range and buttons once up front, since none of the editor's signals has
    // fired yet.
    updateIcons();
    focusChanged();
    updateButtons();
}

TDeviceParameterForm::~TDeviceParameterForm() = default;

void TDeviceParameterForm::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // m_started lets only the first show start a load; showing the dialog again after a hide does
    // not reload.
    if (m_started)
        return;
    m_started = true;
    // Once the window is on the screen, so that the check's message has a window to belong to.
    QTimer::singleShot(0, this, &TDeviceParameterForm::LoadParameters);
}

// Shows the disconnected message and returns false when the editor reports no session, so each
// caller stops before doing anything.
bool TDeviceParameterForm::checkConnected()
{
    if (m_editor->isConnected())
        return true;
    ShowErrorAndAbort(DeviceParameterEditor::disconnectedText());
    return false;
}

void TDeviceParameterForm::LoadParameters()
{
    if (!checkConnected())
        return;
    m_editor->LoadParameters();
}

void TDeviceParameterForm::updateIcons()
{
    m_icoSuccess->setVisible(m_editor->successIcon());
    m_icoFailure->setVisible(m_editor->failureIcon());
}

// The busy cursor covers only the grid, so the Cancel and Close buttons still show the normal
// cursor during a load.
void TDeviceParameterForm::loadingChanged(bool loading)
{
    m_progress->setVisible(loading);
    m_btnCancel->setVisible(loading);
    m_btnCancel->setEnabled(loading);
    if (loading)
        m_grid->setCursor(Qt::BusyCursor);
    else
        m_grid->unsetCursor();
    updateButtons();
}

void TDeviceParameterForm::updateButtons()
{
    // Restore All needs the editor's permission and no load in progress; Load is disabled while
    // loading, so a second load cannot start on top of the first.
    m_btnRestoreAll->setEnabled(m_editor->canRestoreAll() && !m_editor->isLoading());
    m_btnLoad->setEnabled(!m_editor->isLoading());
}

void TDeviceParameterForm::focusChanged()
{
    ParamGridModel *model = m_editor->model();
    const int row = model->rowOf(m_grid->currentIndex());
    // A negative row means no current index, and category rows are group headers; both clear the
    // range and disable Restore, and the size_t cast comes only after the negative check.
    if (row < 0 || model->rows()[size_t(row)].isCategory()) {
        m_lblRange->clear();
        m_btnRestore->setEnabled(false);
        return;
    }
    const ParamSessionRow &r = model->rows()[size_t(row)];
    m_lblRange->setText(ParamEditRules::valueRangeText(*r.item));
    const ParamGridModel::RowState state = model->state(row);
    // Label rows can never be restored, and a row that is still being written cannot be restored
    // until its write has finished.
    m_btnRestore->setEnabled(r.kind != ParamRowKind::Label && state != ParamGridModel::RowState::Writing);
}

void OpenDeviceParameterForm(TSessionService &service, std::unique_ptr<TDevice> device, QWidget *parent)
{
    // A missing session, a null AppObjects instance and a null device all give the same
    // disconnected message and open nothing.
    AppObjects *objects = AppObjects::instance();
    if (!service.isConnected() || !objects || !device) {
        ShowError(DeviceParameterEditor::disconnectedText());
        return;
    }
    // The dialog lives on the stack, runs modally and is destroyed when exec returns, together
    // with the editor and the device it owns.
    TDeviceParameterForm form(service, objects->paramTables(), &objects->languages(), objects->libFolder(),
                              std::move(device), parent);
    form.exec();
}

} // namespace kerno
