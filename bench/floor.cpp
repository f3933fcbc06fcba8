// The floor for start-up and memory: one empty Qt Widgets window of the main window's size and
// nothing else. `bench_floor WIDTH HEIGHT widgets` adds what any window like ours holds: a menu
// bar of four commands, eight labels and three buttons, so that the cost of drawing text (the
// font files, the shaping, the glyph cache) shows apart from the program's own.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    const QStringList arguments = QApplication::arguments();
    const int width = arguments.size() > 2 ? arguments.at(1).toInt() : 300;
    const int height = arguments.size() > 2 ? arguments.at(2).toInt() : 280;
    if (arguments.size() > 3 && arguments.at(3) == QStringLiteral("widgets")) {
        for (const char* command : {"Pick a Job", "Print Job Log", "Instructions", "About"})
            window.menuBar()->addAction(QString::fromLatin1(command));
        auto* client = new QWidget;
        window.setCentralWidget(client);
        for (int i = 0; i < 8; ++i) {
            auto* label = new QLabel(QStringLiteral("Label %1").arg(i), client);
            label->move(10, 10 + 24 * i);
        }
        for (int i = 0; i < 3; ++i) {
            auto* button = new QPushButton(QStringLiteral("Button %1").arg(i), client);
            button->move(150, 40 + 40 * i);
        }
    }
    window.resize(width, height);
    window.show();
    return QApplication::exec();
}
