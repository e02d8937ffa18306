#pragma once

#include <QObject>
#include <QPalette>

namespace velorina {

// The window's dark colours for the standard dialogs it opens (message boxes, the open
// dialog), which Qt would otherwise draw in the light system colours beside the dark skin.
QPalette DarkPalette();

// Gives every message box and file dialog the dark palette as it is shown. Installed on the
// application object by the program. User-interface thread.
class DarkDialogs : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

} // namespace velorina
