#pragma once

#include <QFrame>

namespace kerno {

// Base of every embedded view. Once the view is fully built (when Qt polishes it) it calls
// ApplyLanguage and then ApplyGridRowHeight with the grid heights of AppSetting().
class TBaseFrame : public QFrame
{
    Q_OBJECT

public:
    explicit TBaseFrame(QWidget *parent = nullptr);

    // Relabels the view; nothing in the base. Content views that embed other frames pass it on.
    virtual void ApplyLanguage() {}
    virtual void ApplyGridRowHeight(int headerHeight, int rowHeight);

protected:
    bool event(QEvent *event) override;

private:
    bool m_created = false;
};

} // namespace kerno
