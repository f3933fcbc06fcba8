// "Print Job Log" on a real main window: the notice for each situation in which nothing can be
// printed, and the session that goes on behind a notice.

#include "formfixture.h"
#include "joblog/print/Unit3.h"
#include "joblog/print/Unit4.h"

#include <QTimer>
#include <QtTest>

using namespace std::chrono;
using tavrino::test::FormFixture;

class TestPrint1Click : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The numbers are steps that build on each other: from 1 up a session is started, then 1 stops
    // it and 3 pauses it.
    void noticeForEachSituation_data();
    void noticeForEachSituation();
    void sessionTicksBehindTheNotice();
    void noDefaultPrinter();
};

void TestPrint1Click::noticeForEachSituation_data()
{
    QTest::addColumn<int>("situation"); // 0 No job, 1 after a stop, 2 Running, 3 Paused
    QTest::addColumn<QString>("caption");
    QTest::newRow("no job") << 0 << QStringLiteral("Open Job First!");
    QTest::newRow("after a stop") << 1 << QStringLiteral("Open Job First!");
    QTest::newRow("running") << 2 << QStringLiteral("Can't Print During Session!");
    QTest::newRow("paused") << 3 << QStringLiteral("Can't Print During Session!");
}

void TestPrint1Click::noticeForEachSituation()
{
    QFETCH(int, situation);
    QFETCH(QString, caption);

    FormFixture f;
    const QString job = f.path(QStringLiteral("p.job"));
    if (situation >= 1) {
        f.pick(job);
        f.click("StartButton");
        // Two minutes make the session long enough to be recorded, so the stop in situation 1
        // leaves a real block in the log.
        f.seams.advance(minutes(2));
    }
    if (situation == 1)
        f.click("StopButton");
    if (situation == 3)
        f.click("PauseButton");
    // In situation 0 nothing was picked and no log exists; the comparison below then holds as long
    // as printing creates none.
    const QByteArray logBefore = FormFixture::read(job);
    // A copy, not a reference: a reference could follow the form's state and be compared with
    // itself.
    const ClockState before = f.form->clockState();
    QString shownCaption;
    bool wasVisible = false;
    // Visibility is noted while the notice is up, since after the menu call it may be closed
    // again.
    f.seams.onModal = [&](QDialog* notice) {
        shownCaption = notice->windowTitle();
        wasVisible = notice->isVisible();
    };

    // Chosen twice to show that the notice can come up again and that no second window is made for
    // it.
    f.menu("Print1");
    f.menu("Print1");
    QCOMPARE(f.seams.printDialogs, 0);
    QCOMPARE(f.seams.modalsShown.size(), 2);
    QCOMPARE(f.seams.modalsShown[0], f.seams.modalsShown[1]); // the same window, kept
    QVERIFY(wasVisible);
    QCOMPARE(shownCaption, caption);
    // The two forms have different types, so both arms are cast to the base class to give the
    // conditional one type.
    QCOMPARE(static_cast<QDialog*>(f.seams.modalsShown[0]),
             situation <= 1 ? static_cast<QDialog*>(PrintDirectionsForm)
                            : static_cast<QDialog*>(AlreadyStartedForm));
    // Printing changes neither the log nor the state.
    QCOMPARE(FormFixture::read(job), logBefore);
    const ClockState& after = f.form->clockState();
    QCOMPARE(after.JobOpen, before.JobOpen);
    QCOMPARE(after.SessionRunning, before.SessionRunning);
    QCOMPARE(after.SessionPaused, before.SessionPaused);
    QCOMPARE(after.PausedTotal, before.PausedTotal);
}

// The notice runs a modal loop of its own; the one-second timer still reaches the window.
void TestPrint1Click::sessionTicksBehindTheNotice()
{
    // Here the notice really runs exec(), because the test is about the event loop turning behind
    // it.
    struct ExecSeams : tavrino::test::ScriptedSeams {
        std::function<void()> whileOpen;
        void showModal(QDialog* window) override
        {
            modalsShown << window;
            // Queued before exec(), which does not return until the window closes. The call comes
            // at the loop's first turn, runs the checks and closes the notice; without it the test
            // would hang.
            QTimer::singleShot(0, window, [this, window] {
                whileOpen();
                window->close();
            });
            window->exec();
        }
    };
    // Declared before the form, which keeps using it, so that it is destroyed after the form.
    ExecSeams seams;
    seams.clock = tavrino::test::someMorning();
    QTemporaryDir dir;
    TScreenForm form(seams);
    form.show();
    // The file chooser's answer has to be waiting before OpenJobClick asks for it.
    seams.chooserAnswers.push_back(dir.filePath(QStringLiteral("t.job")));
    form.OpenJobClick();
    form.StartButtonClick();
    auto* display = form.findChild<QLabel*>(QStringLiteral("TimeInSessionLabel"));
    // Set before Print1Click, because calling an empty std::function throws.
    seams.whileOpen = [&] {
        QVERIFY(AlreadyStartedForm->isVisible());
        // Moving the clock does not redraw the label; the next real tick does. Three seconds leave
        // room for several ticks of the one-second timer, and 4 minutes 2 seconds then read
        // 00:04:02.
        seams.advance(minutes(4) + seconds(2));
        QTRY_COMPARE_WITH_TIMEOUT(display->text(), QStringLiteral("00:04:02"), 3000);
    };
    // Returns only after the notice has closed, so the checks below see the state after it. The
    // session must have outlived the notice.
    form.Print1Click();
    QCOMPARE(seams.modalsShown.size(), 1);
    QVERIFY(!AlreadyStartedForm->isVisible());
    QVERIFY(form.clockState().SessionRunning);
}

void TestPrint1Click::noDefaultPrinter()
{
    FormFixture f; // the test's print server does not exist, so there is no default printer
    const QString job = f.path(QStringLiteral("np.job"));
    f.pick(job);
    // A job is open and no session runs, so neither notice applies and the request gets as far as
    // looking for a printer.
    f.menu("Print1");
    QCOMPARE(f.seams.errors,
             QStringList{QStringLiteral("There is no default printer currently selected.")});
    QCOMPARE(f.seams.printDialogs, 0);
    QVERIFY(f.seams.modalsShown.isEmpty());
    // The failed print leaves the job open and ready to start.
    QVERIFY(f.form->clockState().JobOpen);
    QCOMPARE(f.text("StartButton"), QStringLiteral("Start Session"));
}

QTEST_MAIN(TestPrint1Click)
#include "tst_print1click.moc"
