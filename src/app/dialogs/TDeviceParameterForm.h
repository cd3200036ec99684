#pragma once

#include "app/TBaseForm.h"

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace kerno {

class DeviceParameterEditor;
class TDevice;
class TParamTableLib;
class TResLanguageManager;
class TSessionService;

// The parameter dialog of one device: the version of its parameter table, the parameters by group in
// a property grid, "Value Range" of the focused row, restore one or all to their defaults, load
// again. A changed value is written at once. The load runs through the session service: rows fill as
// their values arrive, and "Cancel" stops reading. Every button and edit first checks that the proxy
// session still exists ("The proxy is disconnected!").
class TDeviceParameterForm : public TBaseForm
{
    Q_OBJECT

public:
    // service, lib and languages are not owned and must outlive the dialog; languages may be null.
    // The load starts when the dialog is first shown.
    TDeviceParameterForm(TSessionService &service, TParamTableLib &lib, const TResLanguageManager *languages,
                         const QString &libDir, std::unique_ptr<TDevice> device, QWidget *parent = nullptr);
    ~TDeviceParameterForm() override;

    DeviceParameterEditor *editor() const { return m_editor; }
    QTreeView *grid() const { return m_grid; }
    QLabel *versionLabel() const { return m_lblVersion; }
    QLabel *successIcon() const { return m_icoSuccess; }
    QLabel *failureIcon() const { return m_icoFailure; }
    QLabel *rangeLabel() const { return m_lblRange; }
    QLabel *tipLabel() const { return m_lblTip; }
    QProgressBar *progressBar() const { return m_progress; }
    QPushButton *restoreButton() const { return m_btnRestore; }
    QPushButton *restoreAllButton() const { return m_btnRestoreAll; }
    QPushButton *loadButton() const { return m_btnLoad; }
    QPushButton *cancelButton() const { return m_btnCancel; }
    QPushButton *closeButton() const { return m_btnClose; }

    void LoadParameters();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool checkConnected();
    void focusChanged();
    void updateButtons();
    void updateIcons();
    void loadingChanged(bool loading);

    DeviceParameterEditor *m_editor = nullptr;
    bool m_started = false;

    QLabel *m_lblVersion = nullptr;
    QLabel *m_icoFailure = nullptr;
    QLabel *m_icoSuccess = nullptr;
    QTreeView *m_grid = nullptr;
    QLabel *m_lblRange = nullptr;
    QPushButton *m_btnRestore = nullptr;
    QPushButton *m_btnRestoreAll = nullptr;
    QPushButton *m_btnLoad = nullptr;
    QLabel *m_lblTip = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_btnCancel = nullptr;
    QPushButton *m_btnClose = nullptr;
};

// Opens the parameter dialog for a copy of a device, modally, with the program's parameter tables
// and label languages. Without a proxy session it only says "The proxy is disconnected!".
void OpenDeviceParameterForm(TSessionService &service, std::unique_ptr<TDevice> device, QWidget *parent);

} // namespace kerno
