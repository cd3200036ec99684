#pragma once

#include "app/TBaseForm.h"

#include <QByteArray>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kerno {

class TDevModelList;
class TDownloadLinkFile;
class TDownloadLinkFileManager;

// "Resource Link File": edits one link file (device model, server, code, remark). "Save" checks the
// values and stores them through the manager (a new link file is added to it, an edited one written
// under its new name); a check that fails or a file that cannot be written keeps the dialog open and
// changes nothing.
class TDownloadLinkFileForm : public TBaseForm
{
    Q_OBJECT

public:
    static constexpr int ServerMaxLength = 50;
    static constexpr int CodeMaxLength = 30;
    static constexpr int RemarkMaxLength = 30;

    // linkFile: the one to edit, or null for a new one. All must outlive the dialog.
    TDownloadLinkFileForm(TDownloadLinkFileManager &manager, const TDevModelList &models,
                          TDownloadLinkFile *linkFile, QWidget *parent = nullptr);

    // The link file "Save" stored (the edited one, or the new one the manager now owns); null before.
    TDownloadLinkFile *LinkFile() const { return m_saved; }

    QComboBox *modelChooser() const { return m_cbModel; }
    QLineEdit *serverEdit() const { return m_edServer; }
    QLineEdit *codeEdit() const { return m_edCode; }
    QLineEdit *remarkEdit() const { return m_edRemark; }
    QPushButton *saveButton() const { return m_btnSave; }
    QPushButton *cancelButton() const { return m_btnCancel; }

private:
    void save();

    TDownloadLinkFileManager &m_manager;
    TDownloadLinkFile *m_linkFile;
    TDownloadLinkFile *m_saved = nullptr;

    QComboBox *m_cbModel = nullptr;
    QLineEdit *m_edServer = nullptr;
    QLineEdit *m_edCode = nullptr;
    QLineEdit *m_edRemark = nullptr;
    QPushButton *m_btnSave = nullptr;
    QPushButton *m_btnCancel = nullptr;
};

} // namespace kerno
