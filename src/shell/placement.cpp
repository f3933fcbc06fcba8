#include "placement.h"

#include <QApplication>
#include <QEvent>
#include <QMargins>
#include <QScreen>
#include <QWidget>

namespace tavrino {

namespace {

QMargins frameOf(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect inside = window.geometry();
    return {inside.left() - frame.left(), inside.top() - frame.top(),
            frame.right() - inside.right(), frame.bottom() - inside.bottom()};
}

// The frame of a window that is already up, the active one first: the window manager draws
// the same frame around the window about to be shown.
QMargins frameOfAWindowUp(const QWidget& except)
{
    if (const QWidget* active = QApplication::activeWindow(); active && active != &except) {
        if (const QMargins frame = frameOf(*active); !frame.isNull())
            return frame;
    }
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window == &except || !window->isVisible())
            continue;
        if (const QMargins frame = frameOf(*window); !frame.isNull())
            return frame;
    }
    return {};
}

void moveCentred(QWidget& window, const QMargins& frame)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = window.size().grownBy(frame);
    // A top-level window's position is that of its frame's outer corner.
    window.move(area.x() + (area.width() - outer.width()) / 2,
                area.y() + (area.height() - outer.height()) / 2);
}

// Waits for the window manager to tell the frame of a window just shown; centres the window
// again if that frame is not the one it was centred by. Goes when the window is first hidden.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget& window, const QMargins& assumed)
        : QObject(&window), window_(window), assumed_(assumed)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &window_)
            return false;
        // Qt learns the frame from the window manager between events of its own; any event of
        // the shown window may be the first to see it.
        if (event->type() == QEvent::Hide) {
            finish();
        } else if (window_.isVisible()) {
            if (const QMargins told = frameOf(window_); !told.isNull()) {
                if (told != assumed_)
                    moveCentred(window_, told);
                finish();
            }
        }
        return false;
    }

private:
    void finish()
    {
        window_.removeEventFilter(this);
        deleteLater();
    }

    QWidget& window_;
    QMargins assumed_;
};

} // namespace

void centreOnScreen(QWidget& window)
{
    const QMargins assumed = frameOfAWindowUp(window);
    moveCentred(window, assumed);
    new FrameWatch(window, assumed);
}

} // namespace tavrino
