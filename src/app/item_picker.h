#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

namespace velorina {

// The picker of the open command: several files and folders at once, opening in the last
// folder. OK with nothing selected chooses the folder shown.
class CSelDialog : public QFileDialog
{
    Q_OBJECT
public:
    CSelDialog(QWidget* owner, const QString& folder);

    // The folder the picker shows (kept when the user enters another one).
    QString CurrentFolder() const { return currentFolder_; }
    // Full paths of the chosen folders and files, after OK.
    const QStringList& ChosenItems() const { return chosen_; }

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QStringList SelectedNames() const;

    QPointer<QPushButton> okButton_;
    QString currentFolder_;
    QStringList chosen_;
};

// The name new code uses (the camera software's own name is kept for the existing code).
using ItemPicker = CSelDialog;

} // namespace velorina
