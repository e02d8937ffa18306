#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

namespace velorina {

// The picker of the open command: several files and folders at once, opening in the last
// folder. OK with nothing selected chooses the folder shown.
class ItemPicker : public QFileDialog
{
    Q_OBJECT
public:
    ItemPicker(QWidget* owner, const QString& folder);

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

} // namespace velorina
