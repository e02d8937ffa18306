#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

namespace velorina {

class MainWindow;

// The window's commands, each one named QAction: its numbers (command:: and
// ids::main_window), its keys (the key table, Accelerators()), its text in both languages
// (the context menu's line, or a string-table row), the rule it needs to act (a recording, a
// player...) and what it does. The keys, the context menu and the toolbar's and caption's
// buttons all trigger these same actions.
//
// The actions stay enabled whatever their rule says: a key the window owns is always taken by
// it, and a command whose rule does not hold does nothing, as a key pressed too early does.
class Actions : public QObject
{
    Q_OBJECT
public:
    using Rule = std::function<bool()>;
    using Handler = std::function<void()>;

    // window holds the actions: their keys act application-wide while it is shown (also while
    // the floating map has the focus), and a modal dialog in front of it blocks them.
    explicit Actions(QWidget* window);
    ~Actions() override;
    Actions(const Actions&) = delete;
    Actions& operator=(const Actions&) = delete;
    Actions(Actions&&) = delete;
    Actions& operator=(Actions&&) = delete;

    // A command named name (its action's object name) with its numbers (the first is the one
    // its menu line carries as data); its keys and menu texts come from the key table and the
    // menu lines of those numbers. rule, if any, must hold for run to be called.
    QAction* Add(const QString& name, std::initializer_list<int> ids, Handler run, Rule rule = {});
    // The text for a command without a menu line: a string-table row, in the window's language.
    void SetTextRow(QAction* action, int row);
    // Nothing runs while gate says no (the window closing).
    void SetGate(Rule gate) { gate_ = std::move(gate); }

    QAction* Find(int id) const;
    QAction* Named(const QString& name) const;
    // Whether the command's rule holds now.
    bool Allowed(const QAction* action) const;
    // A click on button triggers action.
    static void Bind(QAbstractButton* button, QAction* action);

    // The window's context menu (the menu lines, with these actions) in the window's language
    // now. What is chosen in it runs once the menu has gone, so that a dialog a command opens
    // does not run inside the menu.
    QMenu* MakeContextMenu(QWidget* parent);
    // Every action's text in the window's language now.
    void Retranslate();

private:
    struct Command;
    void Run(const Command& command);

    QWidget* window_;
    std::vector<std::unique_ptr<Command>> commands_;
    Rule gate_;
    bool menuChoosing_ = false; // a context menu is up, or was just chosen from
};

// The window's commands into actions, with what each does. The one place where a command
// reaches the player pane, the map, the window and its controllers.
void AddWindowCommands(Actions& actions, MainWindow& window);

} // namespace velorina
