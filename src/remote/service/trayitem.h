#pragma once

// The tray item, when asked for: the program's icon, a tooltip of the job and its time, and a
// menu of the window's commands, enabled as the buttons are, and one that shows the window.

#include <QObject>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class TScreenForm;

namespace tavrino {

class Seams;

namespace remote {

class TrayItem : public QObject {
    Q_OBJECT

public:
    TrayItem(TScreenForm& form, Seams& seams);
    ~TrayItem() override;

    QSystemTrayIcon& icon() { return *Icon; }
    QMenu& menu() { return *Menu; }

private:
    void update();
    void tick();

    TScreenForm& form;
    Seams& seams;
    std::unique_ptr<QMenu> Menu;
    QSystemTrayIcon* Icon = nullptr;
    QAction* StartAction = nullptr;
    QAction* PauseAction = nullptr;
    QAction* StopAction = nullptr;
    qint64 shownMinutes = -1;
};

} // namespace remote
} // namespace tavrino
