// The real boxes and the real chooser the program shows, answered the way a person would.

#include "MainUnit/MainUnit.h"
#include "shell/seams.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <functional>

namespace {

// Runs `answer` on the modal window as soon as it is up.
void whenModalIsUp(std::function<void(QWidget*)> answer)
{
    // The seams' calls block while their dialog is open, so the answer has to be arranged before
    // the call. The timer fires inside the dialog's own event loop, every 10 ms until a modal
    // window is there.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before answering, since an answer may run the event loop itself and the
            // timer would then answer the same window again. deleteLater() keeps the timer, and
            // with it this running lambda, alive until the handler has returned.
            poll->stop();
            poll->deleteLater();
            answer(modal);
        }
    });
    poll->start();
}

// What a message box showed: its caption, text, icon and buttons in their order on screen.
struct BoxSeen {
    QString caption;
    QString text;
    // NoIcon differs from every icon the tests expect, so a box that was never recorded cannot
    // pass for a right one.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Records the message box as soon as it is up, then answers it with `answer`.
void whenBoxIsUp(BoxSeen& seen, std::function<void(QMessageBox*)> answer)
{
    // The answer is copied because this function returns before the box opens. `seen` is held by
    // reference and must outlive the box; the callers keep it as a local across the blocking call.
    whenModalIsUp([&seen, answer](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A failing check here leaves only the lambda, not the test function, but the failure
        // still counts against the running test.
        QVERIFY(box);
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->findChild<QDialogButtonBox*>()->buttons())
            seen.buttons << button->text();
        answer(box);
    });
}

// Where the chooser opens: its folder and the name filled in. Records them as soon as the
// chooser is up, then cancels it with Escape.
struct ChooserStart {
    QString folder;
    QString name;
};

void whenChooserIsUpCancel(ChooserStart& seen)
{
    whenModalIsUp([&seen](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        QVERIFY(chooser);
        seen.folder = chooser->directory().absolutePath();
        // "fileNameEdit" is the object name inside Qt's own widget dialog, so this lookup relies
        // on that dialog and not on a native one. Folder and name are read before Escape, while
        // the chooser is still open.
        seen.name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        QTest::keyClick(chooser, Qt::Key_Escape);
    });
}

} // namespace

// Each dialog test arms an answer, makes the blocking call on a QtSeams of its own, and compares
// what the answer recorded in the test's locals once the call has returned. The checks on the look
// of a dialog thus run after it has closed. The tests share only the home folder and the process's
// environment and current folder.
class TestQtSeams : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fullStopRule_data();
    void fullStopRule();
    void errorBox();
    void informationBox();
    void keepQuestion_data();
    void keepQuestion();
    void closeQuestion_data();
    void closeQuestion();
    void awayQuestion_data();
    void awayQuestion();
    void boxesBelongToTheWindow_data();
    void boxesBelongToTheWindow();
    void chooserTakesANewName();
    void chooserOpensAtTheLastChoice();
    // Stays the last slot: Qt Test runs the slots in the order they are declared, and this one
    // checks what all the choosers before it left in the home folder.
    void choosingWritesNoSettings();

private:
    // The home and configuration folders of every chooser in this test.
    QTemporaryDir home;
};

// Qt Test calls this once, before the first test, so the folders are in place before a chooser
// opens. Qt's file dialog saves its state through QSettings, below the configuration folder. Both
// variables are set because an inherited XDG_CONFIG_HOME would win over HOME.
void TestQtSeams::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
}

// The numbers in the row names are character codes. Messages ending in 33, 39 or 46 stay as they
// are, while 47, just past the full stop, gets one, as letters and digits do. An empty message
// stays empty and does not become a lone full stop.
void TestQtSeams::fullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << QStringLiteral("File not found")
                            << QStringLiteral("File not found.");
    QTest::newRow("digit") << QStringLiteral("I/O error 11") << QStringLiteral("I/O error 11.");
    QTest::newRow("quote (39)") << QStringLiteral("'x'") << QStringLiteral("'x'");
    QTest::newRow("exclamation (33)") << QStringLiteral("Stop!") << QStringLiteral("Stop!");
    QTest::newRow("full stop (46)") << QStringLiteral("Done.") << QStringLiteral("Done.");
    QTest::newRow("slash (47)") << QStringLiteral("a/") << QStringLiteral("a/.");
    QTest::newRow("empty") << QString() << QString();
}

void TestQtSeams::fullStopRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(tavrino::withFullStop(message), shown);
}

void TestQtSeams::errorBox()
{
    tavrino::QtSeams seams;
    BoxSeen seen;
    whenBoxIsUp(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    seams.showError(nullptr, QStringLiteral("Disk full"));
    QCOMPARE(seen.caption, QStringLiteral("Tavrino"));
    // The message went in without its full stop, so this also shows that showError applies the
    // rule tested in fullStopRule.
    QCOMPARE(seen.text, QStringLiteral("Disk full."));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
}

void TestQtSeams::informationBox()
{
    tavrino::QtSeams seams;
    BoxSeen seen;
    whenBoxIsUp(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    seams.showInformation(nullptr, QStringLiteral("The session has been restored."));
    QCOMPARE(seen.caption, QStringLiteral("Tavrino"));
    // The message already ends in a full stop, so this proves only that no second one is added.
    QCOMPARE(seen.text, QStringLiteral("The session has been restored."));
    QCOMPARE(seen.icon, QMessageBox::Information);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
}

void TestQtSeams::keepQuestion_data()
{
    QTest::addColumn<int>("answer"); // a key
    QTest::addColumn<bool>("yes");
    QTest::newRow("Return: Yes, the default") << int(Qt::Key_Return) << true;
    QTest::newRow("Escape: No") << int(Qt::Key_Escape) << false;
}

void TestQtSeams::keepQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, yes);
    tavrino::QtSeams seams;
    BoxSeen seen;
    // The key goes to the box and not to one of its buttons, so Return reaches the default button
    // and Escape the escape button, whichever has the focus.
    whenBoxIsUp(seen, [answer](QMessageBox* box) { QTest::keyClick(box, Qt::Key(answer)); });
    QCOMPARE(seams.askYesNo(nullptr, QStringLiteral("Keep it?")), yes);
    QCOMPARE(seen.caption, QStringLiteral("Tavrino"));
    QCOMPARE(seen.text, QStringLiteral("Keep it?"));
    QCOMPARE(seen.icon, QMessageBox::Question);
    // A button's text() keeps the ampersand that marks its mnemonic, so the expected texts carry
    // it too.
    QCOMPARE(seen.buttons, (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}));
}

void TestQtSeams::closeQuestion_data()
{
    QTest::addColumn<int>("answer"); // a key, or 0 for the box's close box
    QTest::addColumn<bool>("closes");
    QTest::newRow("Return: OK, the default") << int(Qt::Key_Return) << true;
    QTest::newRow("Escape: Cancel") << int(Qt::Key_Escape) << false;
    QTest::newRow("close box: Cancel") << 0 << false;
}

void TestQtSeams::closeQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, closes);
    tavrino::QtSeams seams;
    BoxSeen seen;
    whenBoxIsUp(seen, [answer](QMessageBox* box) {
        // close() sends the box the same close event as its window's close button; QMessageBox
        // answers that with its escape button, here Cancel.
        if (answer)
            QTest::keyClick(box, Qt::Key(answer));
        else
            box->close();
    });
    QCOMPARE(seams.confirmClose(nullptr), closes);
    QCOMPARE(seen.caption, QStringLiteral("Confirm"));
    QCOMPARE(seen.text, QStringLiteral("Close without saving?"));
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
}

void TestQtSeams::awayQuestion_data()
{
    QTest::addColumn<QString>("choice"); // how the user chooses
    QTest::addColumn<int>("chosen");     // the button that answers: 0 "Count as Paused", 1
    QTest::newRow("click on Count as Paused") << "click 0" << 0;
    QTest::newRow("click on Keep as Work") << "click 1" << 1;
    QTest::newRow("Alt+P") << "alt+p" << 0;
    QTest::newRow("Alt+K") << "alt+k" << 1;
    // -1 means the row does not fix the answer: the test notes which button had the focus when
    // Space was pressed and expects that button's answer. The row so holds whichever button gets
    // the focus first.
    QTest::newRow("Space on the focused button") << "space" << -1;
    QTest::newRow("Tab, then Space") << "tab space" << -1;
}

// No default answer: Enter, Return, Escape and the close box leave the box open and choose
// nothing; a click, a mnemonic, or Space on the focused button choose. The text can change
// while the box is open.
void TestQtSeams::awayQuestion()
{
    QFETCH(QString, choice);
    QFETCH(int, chosen);
    tavrino::QtSeams seams;
    tavrino::AwayQuestion question;
    question.text = QStringLiteral("Away for a while.");
    BoxSeen seen;
    QString retold;
    bool stayedOpen = true;
    QString focusedWhenChosen;
    whenBoxIsUp(seen, [&](QMessageBox* box) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            // Keys go where a person's would, to the focused widget; the box itself is the
            // fallback. Events are then processed so that a box that is closing has the chance to
            // disappear before it is checked.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, key);
            QCoreApplication::processEvents();
            stayedOpen = stayedOpen && box->isVisible();
        }
        box->close();
        QCoreApplication::processEvents();
        // Being visible is not enough: the box must also still be the active modal window, or it
        // would no longer be holding the program for an answer.
        stayedOpen = stayedOpen && box->isVisible() && QApplication::activeModalWidget() == box;
        // askAway sets `retell` on this very object while the box is open, and has to clear it
        // again before it returns, which is checked further down.
        QVERIFY(question.retell);
        question.retell(QStringLiteral("Away for longer."));
        retold = box->text();
        const QList<QAbstractButton*> buttons = box->findChild<QDialogButtonBox*>()->buttons();
        // The number after the space is an index into the button list: "click 1" gives 1, the Keep
        // as Work button.
        if (choice.startsWith(QLatin1String("click ")))
            QTest::mouseClick(buttons.at(choice.section(u' ', 1).toInt()), Qt::LeftButton);
        else if (choice == QLatin1String("alt+p"))
            QTest::keyClick(box, Qt::Key_P, Qt::AltModifier);
        else if (choice == QLatin1String("alt+k"))
            QTest::keyClick(box, Qt::Key_K, Qt::AltModifier);
        else {
            if (choice.startsWith(QLatin1String("tab")))
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            // Noted before Space is pressed, because that press chooses and ends the box.
            focusedWhenChosen = qobject_cast<QAbstractButton*>(focused)
                                    ? qobject_cast<QAbstractButton*>(focused)->text()
                                    : QString();
            QTest::keyClick(focused, Qt::Key_Space);
        }
    });
    const std::optional<tavrino::AwayAnswer> answer = seams.askAway(nullptr, question);
    QCOMPARE(seen.caption, QStringLiteral("Tavrino"));
    QCOMPARE(seen.text, QStringLiteral("Away for a while."));
    QCOMPARE(seen.icon, QMessageBox::Question);
    const QStringList buttons{QStringLiteral("Count as &Paused"), QStringLiteral("&Keep as Work")};
    QCOMPARE(seen.buttons, buttons);
    QVERIFY(stayedOpen);
    QCOMPARE(retold, QStringLiteral("Away for longer."));
    QVERIFY(!question.retell); // nothing to retell once the box is gone
    // Turns the noted text into an index: "&Keep as Work" is found at 1, so KeepAsWork is
    // expected. Focus on anything but these two buttons gives -1 and fails with the text that was
    // found.
    if (chosen < 0) {
        chosen = static_cast<int>(buttons.indexOf(focusedWhenChosen));
        QVERIFY2(chosen >= 0, qPrintable(focusedWhenChosen));
    }
    QCOMPARE(answer,
             chosen == 0 ? tavrino::AwayAnswer::CountAsPaused : tavrino::AwayAnswer::KeepAsWork);
}

void TestQtSeams::boxesBelongToTheWindow_data()
{
    QTest::addColumn<bool>("question");
    QTest::newRow("error box") << false;
    QTest::newRow("close question") << true;
}

// A box is the main window's, so that a compositor keeps it with the window, and yet it
// stands centred on the screen, not over the window in its corner.
void TestQtSeams::boxesBelongToTheWindow()
{
    QFETCH(bool, question);
    QWidget window;
    // The window's centre lies near 150,125, so on a larger screen a box centred over the window
    // would be clearly away from the screen's centre.
    window.setGeometry(0, 0, 300, 250);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    tavrino::QtSeams seams;
    QWidget* owner = nullptr;
    QWindow* transientParent = nullptr;
    QRect placed;
    whenModalIsUp([&](QWidget* modal) {
        // Everything is read while the box is up. The widget parent is Qt's own ownership, while
        // the transient parent is what the window system is told; the two are checked separately.
        owner = modal->parentWidget();
        transientParent = modal->windowHandle()->transientParent();
        placed = modal->frameGeometry();
        // Escape ends both kinds of box: it presses the error box's only button, and it cancels
        // the close question, which is why confirmClose must return false.
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    if (question)
        QVERIFY(!seams.confirmClose(&window));
    else
        seams.showError(&window, QStringLiteral("Disk full"));
    QCOMPARE(owner, &window);
    QCOMPARE(transientParent, window.windowHandle());
    const QPoint centre = window.screen()->availableGeometry().center();
    // The allowance is for rounding to whole pixels. It adds both directions: one pixel off in
    // each gives 1 + 1 = 2 and passes, two and one gives 3 and fails.
    QVERIFY2((placed.center() - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("box at %1,%2 %3x%4")
                            .arg(placed.x())
                            .arg(placed.y())
                            .arg(placed.width())
                            .arg(placed.height())));
}

void TestQtSeams::chooserTakesANewName()
{
    QTemporaryDir dir;
    // No earlier choice is passed below, so the typed name is expected to land in the current
    // folder.
    QVERIFY(QDir::setCurrent(dir.path()));
    tavrino::QtSeams seams;
    QString title;
    QStringList filters;
    whenModalIsUp([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        QVERIFY(chooser);
        title = chooser->windowTitle();
        filters = chooser->nameFilters();
        // AnyFile lets a name through that does not exist yet, which the typed name relies on.
        QCOMPARE(chooser->fileMode(), QFileDialog::AnyFile);
        QCOMPARE(chooser->acceptMode(), QFileDialog::AcceptOpen);
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QTest::keyClicks(name, QStringLiteral("Harbor Street"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    const std::optional<QString> chosen = seams.chooseJobFile(nullptr, QString());
    QCOMPARE(title, QStringLiteral("Open a Job File"));
    QCOMPARE(filters, QStringList{QStringLiteral("Job files (*.job)")});
    // A new name is taken without a question, and gets the job extension.
    QVERIFY(chosen);
    QCOMPARE(*chosen, dir.filePath(QStringLiteral("Harbor Street.job")));
    QVERIFY(!QFile::exists(*chosen)); // the chooser creates nothing
}

void TestQtSeams::chooserOpensAtTheLastChoice()
{
    QTemporaryDir dir;
    // Only the folder "sub" is made, not the file, so the chooser must fill in the last name even
    // when no such file exists.
    const QString last = dir.filePath(QStringLiteral("sub/last.job"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    tavrino::QtSeams seams;
    ChooserStart seen;
    whenChooserIsUpCancel(seen);
    // Cancelling gives an empty result, not the last choice again.
    QCOMPARE(seams.chooseJobFile(nullptr, last), std::nullopt);
    QCOMPARE(seen.folder, dir.filePath(QStringLiteral("sub")));
    QCOMPARE(seen.name, QStringLiteral("last.job"));
}

// Two picks in the main window through the real chooser, typed as a person would: the second
// chooser opens on the first choice, and nothing of the chooser's state reaches the disk.
void TestQtSeams::choosingWritesNoSettings()
{
    QTemporaryDir jobs;
    QVERIFY(QDir::setCurrent(jobs.path()));
    tavrino::QtSeams seams;
    {
        // The inner block destroys the form before the home folder is searched, so anything
        // written on the way out is found as well.
        TScreenForm form(seams);
        form.show();
        whenModalIsUp([](QWidget* modal) {
            auto* name = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            QTest::keyClicks(name, QStringLiteral("Harbor Street"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        // trigger() returns only after the chooser has closed, so the job path can be checked
        // straight away.
        form.findChild<QAction*>(QStringLiteral("OpenJob"))->trigger();
        const QString first = jobs.filePath(QStringLiteral("Harbor Street.job"));
        QCOMPARE(form.clockState().JobPath, first);
        // Starting and stopping a session closes the job, as checked below, before a job is opened
        // for the second time.
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("StartButton")),
                          Qt::LeftButton);
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("StopButton")),
                          Qt::LeftButton);
        QVERIFY(!form.clockState().JobOpen);

        ChooserStart seen;
        whenChooserIsUpCancel(seen);
        form.findChild<QAction*>(QStringLiteral("OpenJob"))->trigger();
        QCOMPARE(seen.folder, jobs.path());
        QCOMPARE(seen.name, QStringLiteral("Harbor Street.job"));
    }
    // Leaves the jobs folder before its QTemporaryDir removes it at the end of the function.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));

    // Nothing under the home folder, after every chooser of this test program has closed.
    QStringList written;
    // Hidden entries must be included, as the configuration folder's own name starts with a dot.
    // The paths are collected and not just counted, so that a failure can show what was written.
    for (QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        written << it.next();
    QCOMPARE(written, QStringList{});
}

QTEST_MAIN(TestQtSeams)
#include "tst_qtseams.moc"
