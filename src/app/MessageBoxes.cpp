/*
 * Thin wrappers over one modal QMessageBox helper. Each public function picks the icon, caption,
 * buttons and default button, and showBox runs the box to completion under messageBoxOwner(). That
 * owner is the active window when there is one, otherwise the fallback that the main window
 * registers for itself.
 */
#include "app/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace kerno {

namespace {

// QPointer sets itself to null when its widget is destroyed, so a stale fallback yields nullptr
// and the box then opens without a parent.
QPointer<QWidget> g_fallbackOwner;

int showBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
            const QString &detail = {})
{
    QMessageBox box(icon, caption, text, buttons, messageBoxOwner());
    box.setDefaultButton(defaultButton);
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    // exec() blocks in a local event loop and returns the clicked StandardButton as an int; only
    // AskConfirm looks at it, comparing it with Yes.
    return box.exec();
}

} // namespace

void setMessageBoxFallbackOwner(QWidget *owner)
{
    g_fallbackOwner = owner;
}

QWidget *messageBoxOwner()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return g_fallbackOwner.data();
}

void ShowErrorAndAbort(const QString &Text)
{
    ShowError(Text);
}

void ShowErrorAndAbort(const QString &Text, const QString &Detail)
{
    showBox(QMessageBox::Critical, QStringLiteral("Error"), Text, QMessageBox::Ok, QMessageBox::Ok, Detail);
}

void ShowError(const QString &Text)
{
    showBox(QMessageBox::Critical, QStringLiteral("Error"), Text, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowInfo(const QString &Text)
{
    showBox(QMessageBox::NoIcon, QString(), Text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskConfirm(const QString &Text)
{
    return showBox(QMessageBox::Question, QStringLiteral("Confirm"), Text,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
           == QMessageBox::Yes;
}

} // namespace kerno
