#include "MainUnit/MainUnit.h"
#include "Unit1/Unit1.h"
#include "Unit2/Unit2.h"
#include "joblog/Unit3.h"
#include "joblog/Unit4.h"
#include "shell/seams.h"

#include <QApplication>
#include <QIcon>
#include <QSessionManager>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrino"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tavrino"));
    QIcon icon(QStringLiteral(":/icons/tavrino.svg"));
    icon.addFile(QStringLiteral(":/icons/tavrino-32.png"), QSize(32, 32));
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
    const int status = QApplication::exec();

    delete AboutBox;
    delete InstructionForm;
    delete AlreadyStartedForm;
    delete PrintDirectionsForm;
    delete ScreenForm;
    return status;
}
