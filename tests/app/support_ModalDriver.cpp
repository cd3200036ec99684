#include "support_ModalDriver.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

namespace kerno::test {

std::shared_ptr<SeenBox> answerNextBox(QMessageBox::StandardButton button)
{
    auto seen = std::make_shared<SeenBox>();
    whenModal<QMessageBox>([seen, button](QMessageBox *box) {
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        if (QAbstractButton *b = box->button(button))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            box->reject();
    });
    return seen;
}

std::shared_ptr<ModalWait> chooseFileInNextDialog(const QString &path)
{
    return whenModal<QFileDialog>([path](QFileDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name) {
            dialog->reject();
            return;
        }
        // Set as a paste would: typed keys would open the name completer, which takes the Return.
        name->setFocus();
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        // A name the chooser refuses leaves it open; do not leave the test hanging on it.
        if (dialog->isVisible())
            dialog->reject();
    });
}

} // namespace kerno::test
