// The floor for start-up and memory: one empty Qt Widgets window of the main window's size and
// nothing else.

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Floor"));
    const QStringList arguments = QApplication::arguments();
    const int width = arguments.size() > 2 ? arguments.at(1).toInt() : 300;
    const int height = arguments.size() > 2 ? arguments.at(2).toInt() : 280;
    window.resize(width, height);
    window.show();
    return QApplication::exec();
}
