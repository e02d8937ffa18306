#include "app/item_picker.h"

#include "app/open_paths.h"
#include "base/string_table.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velorina {

namespace {
constexpr int kSelectedItemRow = 289;
constexpr int kOkRow = 290;
} // namespace

CSelDialog::CSelDialog(QWidget* owner, const QString& folder) : QFileDialog(owner)
{
    // Qt's own dialog: the system's cannot hand back folders and files together.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ReadOnly, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    setNameFilters(
        {QStringLiteral("mp4 Files (*.mp4)"), QStringLiteral("All files and folders (*)")});
    if (!folder.isEmpty()) {
        setDirectory(folder);
    }
    currentFolder_ = directory().absolutePath();
    connect(this, &QFileDialog::directoryEntered, this,
            [this](const QString& entered) { currentFolder_ = entered; });
    setLabelText(QFileDialog::FileName, StringTable::Text(kSelectedItemRow));
    setLabelText(QFileDialog::Accept, StringTable::Text(kOkRow));
    if (owner != nullptr) {
        move(owner->mapToGlobal(QPoint(60, 100)));
    }
}

QStringList CSelDialog::SelectedNames() const
{
    // The item list is the list view or the detail view, whichever is shown.
    for (const char* name : {"listView", "treeView"}) {
        const auto* view = findChild<QAbstractItemView*>(QString::fromLatin1(name));
        if (view == nullptr || !view->isVisible() || view->selectionModel() == nullptr) {
            continue;
        }
        QModelIndexList rows = view->selectionModel()->selectedRows();
        std::sort(rows.begin(), rows.end(),
                  [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        QStringList names;
        for (const QModelIndex& row : rows) {
            names.push_back(row.data().toString());
        }
        return names;
    }
    return {};
}

void CSelDialog::accept()
{
    const auto* nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    chosen_ = PickedItems(currentFolder_, SelectedNames(),
                          nameBox != nullptr ? nameBox->text() : QString());
    QDialog::accept();
}

} // namespace velorina
