// Under a German locale, started as the program starts: Qt's own buttons speak German, the
// program's own texts stay as they are. Run by ctest under LANG=de_DE.UTF-8.

#include "MainUnit/MainUnit.h"
#include "MainUnit/Startup.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <vector>

class TestTranslations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void qtButtonsGermanOwnTextsNot();
};

void TestTranslations::qtButtonsGermanOwnTextsNot()
{
    if (!qgetenv("LANG").startsWith("de_DE"))
        QSKIP("needs LANG=de_DE.UTF-8 (ctest runs it so, through with-locale.sh)");

    QTemporaryDir dir;
    QByteArray program = "tavrino";
    QByteArray job = QFile::encodeName(dir.filePath(QStringLiteral("Hafen.job")));
    std::vector<char*> argv{program.data(), job.data(), nullptr};
    int argc = 2;

    tavrino::QtSeams seams; // the real close question
    QStringList boxButtons;
    QStringList ownTexts;
    QString language;
    tavrino::StartupHooks hooks;
    hooks.onceShown = [&] {
        language = QLocale().name();
        // Answers the close question as soon as it is up, after reading its buttons.
        auto* poll = new QTimer(ScreenForm);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll->stop();
            for (QAbstractButton* button : box->findChild<QDialogButtonBox*>()->buttons())
                boxButtons << button->text();
            boxButtons << box->windowTitle() << box->text();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        poll->start();
        ScreenForm->close(); // a job is picked: the question, answered Cancel

        for (const QAction* action : ScreenForm->findChildren<QAction*>())
            if (!action->text().isEmpty())
                ownTexts << action->text();
        for (const QLabel* label : ScreenForm->findChildren<QLabel*>())
            if (label->window() == ScreenForm && !label->text().isEmpty() &&
                label->objectName() != QLatin1String("FileLabel"))
                ownTexts << label->text();
        for (const QPushButton* button : ScreenForm->findChildren<QPushButton*>())
            if (button->window() == ScreenForm && !button->text().isEmpty())
                ownTexts << button->text();
        QCoreApplication::exit(0);
    };
    QCOMPARE(tavrino::runTavrino(argc, argv.data(), seams, hooks), 0);

    QCOMPARE(language, QStringLiteral("de_DE"));
    // Qt's standard buttons in the order the box shows them, then the program's own texts.
    QCOMPARE(boxButtons,
             (QStringList{QStringLiteral("OK"), QStringLiteral("Abbrechen"),
                          QStringLiteral("Confirm"), QStringLiteral("Close without saving?")}));
    ownTexts.sort();
    QStringList english{QStringLiteral("Pick a Job"),       QStringLiteral("Instructions"),
                        QStringLiteral("Print Job Log"),    QStringLiteral("About"),
                        QStringLiteral("ELAPSED TIME"),     QStringLiteral("This Session:"),
                        QStringLiteral("Prior Job Total:"), QStringLiteral("Current Job:"),
                        QStringLiteral("Start Session")};
    english.sort();
    QCOMPARE(ownTexts, english);
}

QTEST_APPLESS_MAIN(TestTranslations)
#include "tst_translations.moc"
