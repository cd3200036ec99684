#pragma once

// Drives the modal windows a dialog opens with exec(): each helper waits (polling the event loop) for
// the next modal window of a given kind, then acts on it as a user would. Register the wait before the
// click that opens the window; the click returns once the window has closed again.

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace kerno::test {

struct ModalWait
{
    bool handled = false;
    bool timedOut = false;
};

// Runs action on the next modal window that is a T (up to limitMs).
template <class T>
std::shared_ptr<ModalWait> whenModal(std::function<void(T *)> action, int limitMs = 60000)
{
    auto wait = std::make_shared<ModalWait>();
    auto waited = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [action, wait, waited, poll, limitMs] {
        if (auto *modal = qobject_cast<T *>(QApplication::activeModalWidget()); modal && modal->isVisible()) {
            wait->handled = true;
            action(modal);
            *poll = nullptr; // ends the cycle poll -> lambda -> poll
            return;
        }
        *waited += 10;
        if (*waited > limitMs) {
            wait->timedOut = true;
            *poll = nullptr;
            return;
        }
        QTimer::singleShot(10, [poll] {
            if (*poll)
                (*poll)();
        });
    };
    QTimer::singleShot(0, [poll] {
        if (*poll)
            (*poll)();
    });
    return wait;
}

// What a message box said.
struct SeenBox
{
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next message box with button and notes what it said.
std::shared_ptr<SeenBox> answerNextBox(QMessageBox::StandardButton button = QMessageBox::Ok);

// Types path into the next file chooser and presses Enter.
std::shared_ptr<ModalWait> chooseFileInNextDialog(const QString &path);

} // namespace kerno::test
