#include "app/item_picker.h"

#include "base/string_table.h"
#include "catalogue/open_paths.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace velorina {

namespace {
constexpr int kSelectedItemRow = 289;
constexpr int kOkRow = 290;
constexpr int kMp4FilesRow = 1704;
constexpr int kEverythingRow = 1705;
} // namespace

ItemPicker::ItemPicker(QWidget* owner, const QString& folder) : QFileDialog(owner)
{
    // Qt's own dialog: the system's cannot hand back folders and files together.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ReadOnly, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    setNameFilters({StringTable::Text(kMp4FilesRow), StringTable::Text(kEverythingRow)});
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
    // OK is always possible: with nothing selected it chooses the folder shown. The file
    // dialog disables it whenever its name box is empty; turn it back on.
    if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        okButton_ = buttons->button(QDialogButtonBox::Open);
        if (okButton_ != nullptr) {
            okButton_->installEventFilter(this);
            okButton_->setEnabled(true);
        }
    }
}

bool ItemPicker::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == okButton_ && e->type() == QEvent::EnabledChange && !okButton_->isEnabled()) {
        QTimer::singleShot(0, okButton_, [button = okButton_] { button->setEnabled(true); });
    }
    return QFileDialog::eventFilter(watched, e);
}

QStringList ItemPicker::SelectedNames() const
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

void ItemPicker::accept()
{
    const auto* nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = nameBox != nullptr ? nameBox->text().trimmed() : QString();
    // A path typed into the box: the dialog's completion has selected whatever matched its
    // parts in the list, which is not what was asked for.
    if (typed.contains(u'/') || typed.startsWith(u'~')) {
        chosen_ = PickedItems(currentFolder_, {}, typed);
        QDialog::accept();
        return;
    }
    const QStringList names = SelectedNames();
    // Qt's name box leaves the files out when folders are selected with them: the selected
    // files are written there the way the box writes several names.
    QStringList files;
    for (const QString& name : names) {
        if (!QFileInfo(QDir(currentFolder_).filePath(name)).isDir()) {
            files.push_back(name);
        }
    }
    QString text = nameBox != nullptr ? nameBox->text() : QString();
    if (files.size() == 1) {
        text = files.first();
    } else if (files.size() > 1) {
        text = u'"' + files.join(QStringLiteral("\" \"")) + u'"';
    }
    chosen_ = PickedItems(currentFolder_, names, text);
    QDialog::accept();
}

} // namespace velorina
