#include "MainUnit/MainUnit.h"
#include "Unit1/Unit1.h"
#include "Unit2/Unit2.h"
#include "joblog/Unit3.h"
#include "joblog/Unit4.h"
#include "shell/seams.h"

#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <QTimer>

int main(int argc, char* argv[])
{
    // Each repaint through shared memory costs a second wake-up a second while a session
    // ticks, waiting for the X server; a window this small is drawn as cheaply over the socket.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrino"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tavrino.Tavrino"));
    // The 16-colour picture at its own size; drawings of the same design for denser screens.
    // Larger sizes are the desktop's, from the installed icon theme.
    QIcon icon(QStringLiteral(":/icons/tavrino-32.png"));
    for (int size : {16, 48, 64})
        icon.addFile(QStringLiteral(":/icons/hicolor/tavrino-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    tavrino::QtSeams seams;
    ScreenForm = new TScreenForm(seams);
    PrintDirectionsForm = new TPrintDirectionsForm();
    AlreadyStartedForm = new TAlreadyStartedForm();

    // The end of the desktop session asks the same question as closing the window.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager& manager) {
        if (!manager.allowsInteraction())
            return;
        const bool mayEnd = ScreenForm->sessionMayEnd();
        manager.release();
        if (!mayEnd)
            manager.cancel();
    });

    ScreenForm->show();
    // A session left by a copy that ended without the user's choice comes back once the window
    // is up.
    QTimer::singleShot(0, ScreenForm, [] { ScreenForm->restoreSession(); });
    const int status = QApplication::exec();

    delete AboutBox;
    delete InstructionForm;
    delete AlreadyStartedForm;
    delete PrintDirectionsForm;
    delete ScreenForm;
    return status;
}
