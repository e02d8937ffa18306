#pragma once

#include <QObject>

class QWidget;

namespace velorina {

// Accessible names and descriptions for screen readers (AT-SPI), in the window's language.
// Every button, slider and list gets a name: its tool tip (the string table's texts), else its
// caption, else the window's own table (the position slider, the recording list, the logo);
// and a description saying what kind of control it is and how it is used. Names already set
// are kept.
//
// Threads: the user-interface thread.
void NameControls(QWidget* root);

// Whether a widget is a control a screen reader must be able to name: a button, a slider or a
// list.
bool IsNamedControl(const QWidget* widget);

// Names the controls of every window when it is shown: the main window, its dialogs, boxes
// and the floating map. Installed on the application object by the program.
class AccessibleNamer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

} // namespace velorina
