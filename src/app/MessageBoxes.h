#pragma once

#include <QString>

class QWidget;

namespace kerno {

// The message boxes every dialog and view uses. Each is modal to the active window, or to the main
// window when no window is active. User-interface thread only.

// Caption "Error", error icon, OK. The caller abandons the current action once it returns: Qt event
// handlers must not unwind through the event loop, so the caller writes
//     ShowErrorAndAbort(tr("...")); return;
void ShowErrorAndAbort(const QString &Text);
// The same box with a second paragraph under the message (what happened and what to do next).
void ShowErrorAndAbort(const QString &Text, const QString &Detail);
// The same box; the caller goes on.
void ShowError(const QString &Text);
// Empty caption, no icon, OK.
void ShowInfo(const QString &Text);
// Caption "Confirm", question icon, Yes and No; true for Yes.
bool AskConfirm(const QString &Text);

// The owner used when no window is active (the main window sets itself); a back reference, cleared
// with nullptr when that window goes.
void setMessageBoxFallbackOwner(QWidget *owner);
QWidget *messageBoxOwner();

} // namespace kerno
