#pragma once

#include "app/TBaseForm.h"

#include <QByteArray>

class QPushButton;
class QTableView;

namespace kerno {

class LinkFileSelectModel;
class TDownloadLinkFile;
class TDownloadLinkFileManager;

// "Select Link Files": the link files of one device model by display name; OK (or a double click)
// takes the focused one.
class TDownloadLinkFileSelectForm : public TBaseForm
{
    Q_OBJECT

public:
    // manager must outlive the dialog.
    TDownloadLinkFileSelectForm(const TDownloadLinkFileManager &manager, const QByteArray &model,
                                QWidget *parent = nullptr);

    // The focused link file (owned by the manager), or null.
    TDownloadLinkFile *SelectedLinkFile() const;

    QTableView *grid() const { return m_grid; }
    LinkFileSelectModel *model() const { return m_model; }
    QPushButton *okButton() const { return m_btnOK; }
    QPushButton *cancelButton() const { return m_btnCancel; }

private:
    void okClicked();

    LinkFileSelectModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
};

} // namespace kerno
