/*
 * Registers the window's commands as QActions and builds the context menu from them. Each Add
 * wraps a handler, an optional rule and the ids that name the command, looks up its context-menu
 * line and accelerator keys in the shared tables, adds the action to the window so its shortcuts
 * act, and routes each trigger through Run. Run checks the gate and the rule at the moment of
 * running. Texts come from the menu line or else a string-table row and are refreshed by
 * Retranslate. A flag raised while a context menu is up makes commands chosen in it wait until it
 * has gone. AddWindowCommands fills the set for the main window.
 */
#include "app/actions.h"

#include "app/commands.h"
#include "app/evidence_controller.h"
#include "app/main_window.h"
#include "app/open_controller.h"
#include "base/string_table.h"
#include "controls/control_ids.h"
#include "playback/player_pane.h"
#include "telemetry/map_control.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace velorina {

namespace {

// String-table rows of the commands without a menu line (the buttons' tool tips).
constexpr int kAboutText = 222;
constexpr int kSettingsText = 239;
constexpr int kVideoMaximiseText = 242;
constexpr int kMaximiseText = 304;
constexpr int kMinimiseText = 305;
constexpr int kCloseText = 306;

} // namespace

// One per Add, owned through a unique_ptr in commands_, so its address stays fixed as the vector
// grows; the triggered connection keeps that address.
struct Actions::Command
{
    QAction* action = nullptr;
    std::vector<int> ids;
    Handler run;
    Rule rule;
    const MenuLine* line = nullptr; // its context menu line, if it has one
    int textRow = 0;                // its text's string-table row without a menu line
};

Actions::Actions(QWidget* window) : QObject(window), window_(window) {}

Actions::~Actions() = default;

QAction* Actions::Add(const QString& name, std::initializer_list<int> ids, Handler run, Rule rule)
{
    auto command = std::make_unique<Command>();
    command->ids.assign(ids.begin(), ids.end());
    command->run = std::move(run);
    command->rule = std::move(rule);
    auto* action = new QAction(this);
    action->setObjectName(name);
    // Only the first id is stored as the action's data; a command added with no ids, such as the
    // channel views, has none.
    if (ids.size() > 0) {
        action->setData(*ids.begin());
    }
    const auto ours = [&](int id) {
        return std::ranges::find(command->ids, id) != command->ids.end();
    };
    for (const MenuLine& line : ContextMenuLines()) {
        if (line.kind == MenuLine::Command && ours(line.command)) {
            command->line = &line;
            break;
        }
    }
    QList<QKeySequence> keys;
    // Every accelerator whose id is one of the command's becomes a shortcut, so a command with
    // several ids, like toggleVideoMaximise, answers several keys.
    for (const Accelerator& a : Accelerators()) {
        if (ours(a.command)) {
            keys.push_back(QKeySequence(a.keys));
        }
    }
    action->setShortcuts(keys);
    // Application-wide, so that they also act while the floating map has the focus; a modal
    // dialog or box in front of the window blocks them, as it blocks the window.
    action->setShortcutContext(Qt::ApplicationShortcut);
    // The menu's texts name their keys themselves.
    action->setShortcutVisibleInContextMenu(false);
    // An action's shortcuts act only once it is added to a widget.
    window_->addAction(action);
    command->action = action;
    const Command* const held = command.get();
    connect(action, &QAction::triggered, this, [this, held] { Run(*held); });
    commands_.push_back(std::move(command));
    // Rerun on each Add, so a command with a menu line has its text at once.
    Retranslate();
    return action;
}

// The row is used only where the command has no menu line, since Retranslate prefers the line.
void Actions::SetTextRow(QAction* action, int row)
{
    for (const std::unique_ptr<Command>& command : commands_) {
        if (command->action == action) {
            command->textRow = row;
        }
    }
    Retranslate();
}

// The first command added that lists the id wins when two commands share one.
QAction* Actions::Find(int id) const
{
    for (const std::unique_ptr<Command>& command : commands_) {
        if (std::ranges::find(command->ids, id) != command->ids.end()) {
            return command->action;
        }
    }
    return nullptr;
}

QAction* Actions::Named(const QString& name) const
{
    for (const std::unique_ptr<Command>& command : commands_) {
        if (command->action->objectName() == name) {
            return command->action;
        }
    }
    return nullptr;
}

// An unset gate or rule counts as allowing; an action not registered here is never allowed.
bool Actions::Allowed(const QAction* action) const
{
    for (const std::unique_ptr<Command>& command : commands_) {
        if (command->action == action) {
            return (!gate_ || gate_()) && (!command->rule || command->rule());
        }
    }
    return false;
}

// The click goes through trigger() and so through Run, so a button obeys the same gate and rule as
// the keys do. With the action as context, the link ends when the action is destroyed.
void Actions::Bind(QAbstractButton* button, QAction* action)
{
    connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
}

void Actions::Run(const Command& command)
{
    // Checked when the command actually runs, so a run queued behind the menu checks again. An
    // empty handler, as the "nothing" command has, does nothing but still takes its key.
    const auto execute = [this, &command] {
        if (Allowed(command.action) && command.run) {
            command.run();
        }
    };
    if (menuChoosing_) {
        QTimer::singleShot(0, this, execute); // chosen in the menu: once it has gone
        return;
    }
    execute();
}

void Actions::Retranslate()
{
    const bool korean = StringTable::CurrentLanguage() == Language::Korean;
    for (const std::unique_ptr<Command>& command : commands_) {
        if (command->line != nullptr) {
            command->action->setText(
                QString::fromUtf8(korean ? command->line->korean : command->line->english));
        } else if (command->textRow != 0) {
            command->action->setText(StringTable::Text(command->textRow));
        }
    }
}

QMenu* Actions::MakeContextMenu(QWidget* parent)
{
    Retranslate();
    const bool korean = StringTable::CurrentLanguage() == Language::Korean;
    auto* menu = new QMenu(parent);
    // A stack of open menus: SubMenu pushes a new submenu, EndSubMenu pops it, and commands and
    // separators go to the innermost. For Command, SubMenu, Command, EndSubMenu, the first command
    // lands in the top menu and the second in the submenu. Lines whose id no command lists are
    // left out.
    QList<QMenu*> open{menu};
    for (const MenuLine& line : ContextMenuLines()) {
        switch (line.kind) {
        case MenuLine::Command:
            if (QAction* action = Find(line.command)) {
                open.back()->addAction(action);
            }
            break;
        case MenuLine::Separator:
            open.back()->addSeparator();
            break;
        case MenuLine::SubMenu:
            open.push_back(
                open.back()->addMenu(QString::fromUtf8(korean ? line.korean : line.english)));
            break;
        case MenuLine::EndSubMenu:
            open.pop_back();
            break;
        }
    }
    // While the menu is up, and until the events of its going have been served, what it
    // triggers is queued.
    connect(menu, &QMenu::aboutToShow, this, [this] { menuChoosing_ = true; });
    // The flag is cleared only on a zero timer after the menu hides, so a trigger delivered just
    // after hiding is still queued.
    connect(menu, &QMenu::aboutToHide, this,
            [this] { QTimer::singleShot(0, this, [this] { menuChoosing_ = false; }); });
    // Clears the flag if the menu is destroyed while it is still raised.
    connect(menu, &QObject::destroyed, this, [this] { menuChoosing_ = false; });
    return menu;
}

// ---- the window's commands ----------------------------------------------------------------

void AddWindowCommands(Actions& actions, MainWindow& window)
{
    namespace mw = ids::main_window;
    using namespace command;
    MainWindow* const w = &window;
    // What the commands need: the player pane (null until the panes exist), a recording.
    const auto player = [w] {
        return w->Player();
    };
    const auto recording = [w] {
        return w->Engine().Current() != nullptr;
    };
    const Actions::Rule needsPlayer = [player] {
        return player() != nullptr;
    };
    const Actions::Rule needsRecordingAndPlayer = [recording, player] {
        return recording() && player() != nullptr;
    };
    // Forward and rewind also need the position slider to be enabled.
    const Actions::Rule needsSlider = [player] {
        return player() != nullptr && player()->SliderEnabled();
    };

    actions.Add(QStringLiteral("open"), {kFileOpen, mw::kOpen}, [w] { w->Opener().Open(); });

    // Playback: the player pane's own operations, as its buttons use them (each moves its
    // controls, then asks the engine); the event jumps are the engine's alone.
    actions.Add(
        QStringLiteral("playPause"), {kPlayPause}, [player] { player()->OnBnClickedPlayBtn(); },
        needsRecordingAndPlayer);
    actions.Add(
        QStringLiteral("previous"), {kPrevious}, [player] { player()->OnBnClickedPreviousBtn(); },
        needsRecordingAndPlayer);
    actions.Add(
        QStringLiteral("next"), {kNext}, [player] { player()->OnBnClickedNextBtn(); },
        needsRecordingAndPlayer);
    actions.Add(
        QStringLiteral("forward"), {kForward}, [player] { player()->OnBnClickedForwardBtn(); },
        needsSlider);
    actions.Add(
        QStringLiteral("rewind"), {kRewind}, [player] { player()->OnBnClickedRewindBtn(); },
        needsSlider);
    // The event jumps need only the player pane, not a current recording.
    actions.Add(
        QStringLiteral("nextEvent"), {kNextEvent}, [w] { w->Engine().JumpToEvent(true); },
        needsPlayer);
    actions.Add(
        QStringLiteral("previousEvent"), {kPreviousEvent}, [w] { w->Engine().JumpToEvent(false); },
        needsPlayer);
    actions.Add(
        QStringLiteral("volumeUp"), {kVolumeUp}, [player] { player()->VolumeStep(1); },
        needsPlayer);
    actions.Add(
        QStringLiteral("volumeDown"), {kVolumeDown}, [player] { player()->VolumeStep(-1); },
        needsPlayer);
    actions.Add(
        QStringLiteral("mute"), {kMute}, [player] { player()->OnBnClickedMuteBtn(); }, needsPlayer);
    actions.Add(
        QStringLiteral("speedDefault"), {kSpeedDefault},
        [player] { player()->OnBnClickedSpeedDefaultBtn(); }, needsPlayer);
    actions.Add(
        QStringLiteral("faster"), {kFaster}, [player] { player()->SpeedStep(1); }, needsPlayer);
    actions.Add(
        QStringLiteral("slower"), {kSlower}, [player] { player()->SpeedStep(-1); }, needsPlayer);
    actions.Add(
        QStringLiteral("brightnessDefault"), {kBrightnessDefault},
        [player] { player()->OnBnClickedBrightnessDefaultBtn(); }, needsPlayer);
    actions.Add(
        QStringLiteral("brighter"), {kBrighter}, [player] { player()->BrightnessStep(2); },
        needsPlayer);
    actions.Add(
        QStringLiteral("darker"), {kDarker}, [player] { player()->BrightnessStep(-2); },
        needsPlayer);
    // The channel views, as the player pane's CH1, CH2 and ALL buttons.
    const std::pair<const char*, void (PlayerPane::*)()> views[] = {
        {"CH1", &PlayerPane::OnBnClickedFirstChannelVideoBtn},
        {"CH2", &PlayerPane::OnBnClickedSecondChannelVideoBtn},
        {"ALL", &PlayerPane::OnBnClickedAllChannelVideoBtn},
    };
    const char* const viewNames[] = {"firstChannelView", "secondChannelView", "allChannelsView"};
    for (std::size_t i = 0; i < std::size(views); ++i) {
        // With no ids, these actions have no menu line, keys or data; the text set here stays
        // because Retranslate never touches them.
        QAction* view = actions.Add(
            QString::fromLatin1(viewNames[i]), {},
            [player, handler = views[i].second] { (player()->*handler)(); }, needsPlayer);
        view->setText(QString::fromLatin1(views[i].first));
    }

    // The window's views and dialogs.
    actions.SetTextRow(actions.Add(QStringLiteral("videoMaximise"), {mw::kVideoMaximise},
                                   [w] {
                                       // Only enters the maximised view; leaving it is
                                       // toggleVideoMaximise's work.
                                       if (!w->VideoMaximised()) {
                                           w->OnBnClickedVideoMaximizeBtn();
                                       }
                                   }),
                       kVideoMaximiseText);
    actions.Add(QStringLiteral("toggleVideoMaximise"),
                {kVideoMaximiseAltEnter, kVideoMaximiseEscape}, [w] {
                    if (w->isFullScreen()) {
                        w->ToggleFullScreen(); // Escape leaves full screen first, as players do
                    } else {
                        w->OnBnClickedVideoMaximizeBtn();
                    }
                });
    actions.Add(QStringLiteral("fullScreen"), {kFullScreen}, [w] { w->ToggleFullScreen(); });
    // The map popup needs both a recording and the map control.
    actions.Add(
        QStringLiteral("mapPopup"), {kMapPopup}, [w] { w->Map()->OnBnClickedPopup(); },
        [w, recording] { return recording() && w->Map() != nullptr; });
    actions.SetTextRow(actions.Add(QStringLiteral("settings"), {mw::kSettings},
                                   [w] { w->OnBnClickedOptionBtn(); }),
                       kSettingsText);
    actions.SetTextRow(
        actions.Add(QStringLiteral("about"), {mw::kAbout}, [w] { w->OnBnClickedHelpBtn(); }),
        kAboutText);

    // Evidence of the play position.
    actions.Add(
        QStringLiteral("stills"), {kImageCaptureKey, mw::kImageCapture},
        [w] { w->Evidence().CaptureStills(); }, recording);
    // The evidence commands need a recording but not the player pane.
    actions.Add(
        QStringLiteral("clip"), {kClip, mw::kVideoCapture}, [w] { w->Evidence().ShowClipDialog(); },
        recording);
    actions.Add(
        QStringLiteral("report"), {kPrintKey, mw::kPrint}, [w] { w->Evidence().PrintReport(); },
        recording);

    // The window itself: the caption's buttons and Alt+F4.
    actions.SetTextRow(
        actions.Add(QStringLiteral("close"), {kClose, mw::kClose}, [w] { w->close(); }),
        kCloseText);
    actions.SetTextRow(
        actions.Add(QStringLiteral("maximise"), {mw::kMaximise}, [w] { w->ToggleMaximised(); }),
        kMaximiseText);
    actions.SetTextRow(
        actions.Add(QStringLiteral("minimise"), {mw::kMinimise}, [w] { w->showMinimized(); }),
        kMinimiseText);
    // W, A, S and D are the window's but do nothing.
    actions.Add(QStringLiteral("nothing"), {kNothingW, kNothingA, kNothingS, kNothingD}, {});
}

} // namespace velorina
