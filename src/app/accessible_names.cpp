/*
 * Gives controls names and descriptions for screen readers. NameControls walks a window and all
 * its descendants, keeps only those IsNamedControl admits, and fills a name from NameOf and a
 * description of the control's kind, each only where none is set yet. NameOf tries, in order: the
 * fixed table, matched by control id and exact class name; the tool tip; scroll bar and header
 * kinds; and a button's caption. AccessibleNamer reruns the walk whenever a top-level window
 * receives a Show event, so a field left empty once is tried again later.
 */
#include "app/accessible_names.h"

#include "base/string_table.h"
#include "controls/bitmap_slider.h"
#include "controls/control_ids.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QWidget>

namespace velorina {

namespace {

struct Words
{
    const char* english;
    const char* korean; // UTF-8
};

// The language is read at each call, so the words follow whichever language is current when a
// window is shown.
QString Say(const Words& w)
{
    return QString::fromUtf8(StringTable::CurrentLanguage() == Language::Korean ? w.korean
                                                                                : w.english);
}

// Controls that carry no tool tip or caption of their own, by item number and class.
struct OwnName
{
    int id;
    const char* className;
    Words name;
};

// An entry applies only when both the control id and the exact most-derived class name match, so a
// subclass of a listed class is not matched.
const OwnName kOwnNames[] = {
    {ids::player_pane::kPositionSlider,
     "velorina::CMySliderControl",
     {"Play position", "재생 위치"}},
    {ids::list_pane::kList, "velorina::CSkinListCtrl", {"Recordings", "녹화 목록"}},
    {ids::main_window::kLogo,
     "velorina::CMyBitmapButton",
     {"Velorina Player", "Velorina 플레이어"}},
};

const Words kScrollBar{"Scroll bar", "스크롤 막대"};
const Words kHeader{"Column headings", "열 제목"};
const Words kButton{"Button; click it to use it.", "버튼; 클릭하여 사용합니다."};
const Words kSlider{"Slider; drag it, or click beside the handle, to change the value.",
                    "슬라이더; 끌거나 손잡이 옆을 클릭하여 값을 바꿉니다."};
const Words kList{"List; click an entry to choose it.", "목록; 항목을 클릭하여 고릅니다."};

QString NameOf(const QWidget* w)
{
    const int id = ControlId(w);
    for (const OwnName& own : kOwnNames) {
        if (own.id == id && qstrcmp(w->metaObject()->className(), own.className) == 0) {
            return Say(own.name);
        }
    }
    if (!w->toolTip().isEmpty()) {
        return w->toolTip();
    }
    // QScrollBar is a QAbstractSlider, which is why IsNamedControl admits it and it needs its own
    // name here.
    if (qobject_cast<const QScrollBar*>(w) != nullptr) {
        return Say(kScrollBar);
    }
    if (qobject_cast<const QHeaderView*>(w) != nullptr) {
        return Say(kHeader);
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        QString text = button->text();
        // Removes mnemonic markers, so a caption "&Open" is read out as "Open".
        return text.remove(u'&');
    }
    return {};
}

} // namespace

bool IsNamedControl(const QWidget* widget)
{
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const CBitmapSlider*>(widget) != nullptr ||
           qobject_cast<const QAbstractItemView*>(widget) != nullptr;
}

void NameControls(QWidget* root)
{
    if (root == nullptr) {
        return;
    }
    // findChildren searches recursively; prepending the root lets a window that is itself a
    // control be named too.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!IsNamedControl(w)) {
            continue;
        }
        if (w->accessibleName().isEmpty()) {
            w->setAccessibleName(NameOf(w));
        }
        if (w->accessibleDescription().isEmpty()) {
            const bool list = qobject_cast<const QAbstractItemView*>(w) != nullptr;
            const bool button = qobject_cast<const QAbstractButton*>(w) != nullptr;
            // Item views, header views among them, get the list text, buttons the button text, and
            // every other admitted widget the slider text.
            w->setAccessibleDescription(Say(list ? kList : (button ? kButton : kSlider)));
        }
    }
}

bool AccessibleNamer::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow()) {
            NameControls(w);
        }
    }
    return QObject::eventFilter(watched, e);
}

} // namespace velorina
