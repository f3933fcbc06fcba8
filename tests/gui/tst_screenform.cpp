// The main window at start-up, the pick of a job and the close request, on a real window.

#include "formfixture.h"
#include "shell/fonts.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenuBar>
#include <QTimer>
#include <QtTest>

using tavrino::test::FormFixture;

namespace {

// Logs are compared with this byte for byte, so the leading spaces and the CRLF are part of what
// is checked.
const QByteArray kHeaderTitle = "               WORK LOG FOR PROJECT DEFINED BY FILE\r\n";

// The path goes through QFile::encodeName, so the comparison is made on the bytes of a file name
// and not on the QString. After the path come a line end and one empty line; pick() expects a new
// log to hold this and nothing more.
QByteArray headerFor(const QString& path)
{
    return kHeaderTitle + QFile::encodeName(path) + "\r\n\r\n";
}

// Both numbers are right-justified in five columns: totalLine(8, 3) ends in "Total job time:
// 8 hours,     3 minutes" and CRLF. A number of more than five digits would not be cut but would
// push the rest of the line to the right.
QByteArray totalLine(int hours, int minutes)
{
    return QByteArray(20, ' ') +
           "Total job time:    " + QByteArray::number(hours).rightJustified(5) + " hours, " +
           QByteArray::number(minutes).rightJustified(5) + " minutes\r\n";
}

} // namespace

// Qt Test runs the private slots one by one; where a slot has a partner ending in _data, that one
// fills a table first and the test runs once for each row. The tests build their own FormFixture,
// so no job, clock or recorded question carries over from one to the next. They act through the
// fixture's pick, click and menu, move time with seams.advance(), and then compare clockState(),
// the texts on the form and what the seams recorded.
class TestScreenForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startUpControls_data();
    void startUpControls();
    void startUpWindow();
    void fixedTextsFitTheirControls();
    void blankButtonsAndTicksDoNothing();
    void keyboardAndScreenReader();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();

    void pick_data();
    void pick();
    void pickWhileAJobIsPickedOpensNoChooser();
    void chooserStartsAtTheLastChoice();
    void longPathShowsItsEnd();

    void closeRequest_data();
    void closeRequest();
    void desktopSessionEndAsksTheSame();
};

void TestScreenForm::startUpControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry"); // width 0: as wide as its text
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fontPixels");

    // Label alignments are compared as whole sets of flags, so the vertical part counts: a label
    // left at Qt's default, AlignLeft with AlignVCenter, would fail.
    const int left = Qt::AlignLeft | Qt::AlignTop;
    const int right = Qt::AlignRight | Qt::AlignTop;
    const int centre = Qt::AlignHCenter | Qt::AlignTop;
    // The name serves twice, as the tag of the row in the test's output and as the object name
    // that startUpControls() looks up, so a renamed control has to be renamed here too.
    auto row = [](const char* name, const char* kind, QRect geometry, int alignment,
                  const char* text, int pixels) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << geometry
                            << alignment << QString::fromLatin1(text) << pixels;
    };
    row("TitleText", "QLabel", {96, 8, 121, 24}, centre, "ELAPSED TIME", 16);
    row("SessionText", "QLabel", {56, 48, 67, 17}, right, "This Session:", 11);
    // An empty label that is as wide as its text has width 0, and the comparison takes in the
    // whole rectangle, so this label must shrink to nothing while keeping its height of 13.
    row("TimeInSessionLabel", "QLabel", {184, 48, 0, 13}, left, "", 11);
    row("TotalJobText", "QLabel", {48, 80, 75, 17}, right, "Prior Job Total:", 11);
    row("TimeInJobLabel", "QLabel", {184, 80, 0, 13}, left, "", 11);
    // Alignment is compared for labels only; in the button rows the value just fills the column.
    row("StartButton", "QPushButton", {112, 112, 75, 25}, Qt::AlignCenter, "", 11);
    row("PauseButton", "QPushButton", {112, 152, 75, 25}, Qt::AlignCenter, "", 11);
    row("StopButton", "QPushButton", {112, 192, 75, 25}, Qt::AlignCenter, "", 11);
    row("JobLabel", "QLabel", {0, 224, 0, 13}, left, "", 11);
    row("FileLabel", "QLabel", {0, 240, 296, 13}, right, "", 11);
}

void TestScreenForm::startUpControls()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(int, alignment);
    QFETCH(QString, text);
    QFETCH(int, fontPixels);

    FormFixture f;
    auto* control = f.form->findChild<QWidget*>(name);
    QVERIFY(control);
    // The meta-object gives the name of the exact class, so a subclass with its own Q_OBJECT would
    // not match. This check also means that whatever is not a QLabel below is a QPushButton, so
    // the cast in the else branch cannot give null.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(control->parentWidget(), f.form->centralWidget());
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->font().pixelSize(), fontPixels);
    QCOMPARE(control->font().family(), tavrino::uiFontFamily());
    if (auto* label = qobject_cast<QLabel*>(control)) {
        QCOMPARE(int(label->alignment()), alignment);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    } else {
        auto* button = qobject_cast<QPushButton*>(control);
        QCOMPARE(button->text(), text);
        QVERIFY(button->isEnabled());
        // With neither flag set, Qt's default-button handling has no button to send Enter to;
        // enterPressesTheFocusedButton() covers Enter on the button that has the focus.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
        QCOMPARE(button->focusPolicy(), Qt::StrongFocus);
        // The description belongs to a blank button only: pick() expects it to be empty once Start
        // has a caption.
        QCOMPARE(button->accessibleDescription(), QStringLiteral("Does nothing at the moment"));
    }
}

void TestScreenForm::startUpWindow()
{
    FormFixture f;
    TScreenForm& form = *f.form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Tavrino"));
    QCOMPARE(form.centralWidget()->size(), QSize(296, 253));
    // The central widget begins right under the menu bar, so the rectangles in
    // startUpControls_data() do not depend on how tall the bar is on a given platform.
    QCOMPARE(form.centralWidget()->y(), form.menuBar()->height());
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.size(), QSize(296, 253 + form.menuBar()->height()));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    // Four commands directly on the bar, in order, with no menus and no accelerators.
    QStringList commands;
    for (QAction* action : form.menuBar()->actions()) {
        QVERIFY(!action->menu());
        QVERIFY(action->shortcut().isEmpty());
        // text() keeps the '&' of a mnemonic, so the comparison below would also fail on a command
        // that had gained one.
        commands << action->text();
    }
    QCOMPARE(commands, (QStringList{QStringLiteral("Pick a Job"), QStringLiteral("Instructions"),
                                    QStringLiteral("Print Job Log"), QStringLiteral("About")}));

    // Tab order Start, Stop, Pause; the focus starts on Start.
    QCOMPARE(f.button("StartButton")->nextInFocusChain(), f.button("StopButton"));
    // nextInFocusChain() also counts widgets that take no focus, so the buttons must be direct
    // neighbours in the chain, which is stricter than being next by Tab.
    QCOMPARE(f.button("StopButton")->nextInFocusChain(), f.button("PauseButton"));
    // The focus widget can only be relied on once the window is active, so the wait has to come
    // before the check of the focus.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), f.button("StartButton"));

    auto* timer = form.findChild<QTimer*>(QStringLiteral("SessionTimer"));
    QVERIFY(timer);
    // The timer already runs with no job picked, so a tick at that point must be harmless;
    // blankButtonsAndTicksDoNothing() calls the tick directly to check it.
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    QCOMPARE(timer->isSingleShot(), false);
}

// The face that stands in for the design's must not cut any fixed text.
void TestScreenForm::fixedTextsFitTheirControls()
{
    FormFixture f;
    for (const char* name : {"TitleText", "SessionText", "TotalJobText"}) {
        auto* label = f.form->findChild<QLabel*>(QLatin1String(name));
        const QFontMetrics metrics(label->font());
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(), name);
        QVERIFY2(metrics.height() <= label->height(), name);
    }
    // One button's metrics serve for the three, since startUpControls_data() holds them to the
    // same font and pixel size.
    const QFontMetrics buttonMetrics(f.button("StartButton")->font());
    // The captions are spelled out because the buttons are blank at start-up and have no text to
    // measure. With 8 pixels kept for the frame, a caption may take at most 67 of the 75 pixels of
    // a button's width.
    for (const char* caption : {"Start Session", "Stop Session", "Restart", "Pause"})
        QVERIFY2(buttonMetrics.horizontalAdvance(QLatin1String(caption)) + 8 <= 75, caption);
    QVERIFY(buttonMetrics.height() <= 13);
}

void TestScreenForm::blankButtonsAndTicksDoNothing()
{
    FormFixture f;
    for (const char* name : {"StartButton", "PauseButton", "StopButton"})
        f.click(name);
    f.seams.advance(std::chrono::minutes(5));
    // Called by hand after the clock has moved, so the test sees a tick five minutes on without
    // waiting for the real timer.
    f.form->SessionTimerTimer();
    const ClockState& state = f.form->clockState();
    QVERIFY(!state.JobOpen && !state.SessionRunning && !state.SessionPaused);
    for (const char* name : {"StartButton", "PauseButton", "StopButton", "TimeInSessionLabel",
                             "TimeInJobLabel", "JobLabel", "FileLabel"})
        QVERIFY2(f.text(name).isEmpty(), name);
    QVERIFY(f.seams.errors.isEmpty());
}

// The keyboard reaches the buttons in their tab order and presses them with Space; a screen
// reader reads each button as its caption, and hears that a blank one does nothing.
void TestScreenForm::keyboardAndScreenReader()
{
    FormFixture f;
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    f.pick(f.path(QStringLiteral("keys.job")));
    // Asks the accessibility interface and not the widget's own properties, so the checks see what
    // a screen reader is given.
    auto accessible = [](QWidget* widget, QAccessible::Text what) {
        return QAccessible::queryAccessibleInterface(widget)->text(what);
    };
    QPushButton* start = f.button("StartButton");
    QCOMPARE(QAccessible::queryAccessibleInterface(start)->role(), QAccessible::Button);
    QCOMPARE(accessible(start, QAccessible::Name), QStringLiteral("Start Session"));
    // With a job picked but no session running, Stop is still blank: it has no name, and only the
    // description says why.
    QCOMPARE(accessible(f.button("StopButton"), QAccessible::Name), QString());
    QCOMPARE(accessible(f.button("StopButton"), QAccessible::Description),
             QStringLiteral("Does nothing at the moment"));

    start->setFocus();
    // The key goes to whichever widget holds the focus, not to a named button, so a focus in the
    // wrong place fails the test too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(f.form->clockState().SessionRunning);
    QCOMPARE(accessible(f.button("StopButton"), QAccessible::Name), QStringLiteral("Stop Session"));
    QCOMPARE(accessible(f.button("StopButton"), QAccessible::Description), QString());

    // Start has gone blank now that the session runs, yet Tab still leaves it for Stop and then
    // Pause, in the order that startUpWindow() checks.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.button("StopButton"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.button("PauseButton"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(f.form->clockState().SessionPaused);
    QCOMPARE(accessible(f.button("PauseButton"), QAccessible::Name), QStringLiteral("Restart"));

    auto* display = f.form->findChild<QLabel*>(QStringLiteral("TimeInSessionLabel"));
    // The fixture's clock has not been moved in this test, so the session's time is still zero.
    QCOMPARE(accessible(display, QAccessible::Name), QStringLiteral("00:00:00"));
}

// Situations of a job and its session, as the flags tell them.
enum Situation { NoJob, Ready, Running, Paused };

// The order of the questions matters, because a paused session still counts as running: JobOpen,
// SessionRunning and SessionPaused all true give Paused, and the same with SessionPaused false
// gives Running.
Situation situationOf(const ClockState& state)
{
    if (!state.JobOpen)
        return NoJob;
    if (!state.SessionRunning)
        return Ready;
    return state.SessionPaused ? Paused : Running;
}

void TestScreenForm::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("after");
    // Qt reports the Enter of the keypad as Key_Enter with KeypadModifier and the main one as
    // Key_Return, so the rows need both forms.
    const int keypad = Qt::KeypadModifier;
    const QString start = QStringLiteral("StartButton");
    const QString pause = QStringLiteral("PauseButton");
    const QString stop = QStringLiteral("StopButton");
    QTest::newRow("Enter on Start Session")
        << int(Ready) << start << int(Qt::Key_Return) << 0 << int(Running);
    QTest::newRow("keypad Enter on Start Session")
        << int(Ready) << start << int(Qt::Key_Enter) << keypad << int(Running);
    QTest::newRow("Enter on Pause")
        << int(Running) << pause << int(Qt::Key_Return) << 0 << int(Paused);
    QTest::newRow("keypad Enter on Restart")
        << int(Paused) << pause << int(Qt::Key_Enter) << keypad << int(Running);
    // Stopping ends in NoJob and not in Ready: it lets go of the job as well as the session, so
    // the next session needs a new pick.
    QTest::newRow("Enter on Stop Session")
        << int(Running) << stop << int(Qt::Key_Return) << 0 << int(NoJob);
    QTest::newRow("keypad Enter on Stop Session, paused")
        << int(Paused) << stop << int(Qt::Key_Enter) << keypad << int(NoJob);
    // A blank button does nothing, with Enter as with a click.
    QTest::newRow("Enter on a blank Stop")
        << int(Ready) << stop << int(Qt::Key_Return) << 0 << int(Ready);
    QTest::newRow("Enter on a blank Start")
        << int(Running) << start << int(Qt::Key_Return) << 0 << int(Running);
    // The row starts on a button that plain Enter would press, so the unchanged situation can only
    // come from the modifier.
    QTest::newRow("Ctrl+Enter is not Enter")
        << int(Ready) << start << int(Qt::Key_Return) << int(Qt::ControlModifier) << int(Ready);
}

// After a pick the focus stays on "Start Session": Enter there, or on any button that holds
// the focus, presses it.
void TestScreenForm::enterPressesTheFocusedButton()
{
    QFETCH(int, before);
    QFETCH(QString, focused);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, after);

    FormFixture f;
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    const QString job = f.path(QStringLiteral("enter.job"));
    // The steps build on each other and rely on the order of the values in Situation. Paused, the
    // highest, picks, starts and pauses; Running stops after the start; NoJob takes none of them.
    // A value put in elsewhere would change which steps run.
    if (before >= Ready)
        f.pick(job);
    if (before >= Running)
        f.click("StartButton");
    // Moved after the start and before the pause, so a session in the Running and Paused rows has
    // five minutes behind it when the key comes.
    f.seams.advance(std::chrono::minutes(5));
    if (before >= Paused)
        f.click("PauseButton");
    // Confirms the starting point, so that a row expecting no change cannot pass merely because
    // the set-up failed.
    QCOMPARE(situationOf(f.form->clockState()), Situation(before));

    QPushButton* button = f.button(focused.toLatin1().constData());
    button->setFocus();
    // setFocus() takes effect only in an active window; without this check the key could land on
    // another widget and the row would test the wrong button.
    QCOMPARE(QApplication::focusWidget(), button);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(situationOf(f.form->clockState()), Situation(after));
    // A stop by Enter records the session as a click does.
    if (before >= Running && after == NoJob)
        QVERIFY(FormFixture::read(job).contains("Total job time"));
    QVERIFY(f.seams.errors.isEmpty());
}

void TestScreenForm::pick_data()
{
    // The marker is needed because an empty QByteArray already stands for a file that exists with
    // nothing in it, and the two cases differ: a new name shows no prior total, an empty file
    // shows "0 hrs 0 mins".
    QTest::addColumn<QByteArray>("existing"); // "<none>": no file of that name
    QTest::addColumn<bool>("picked");
    QTest::addColumn<QString>("priorTotal");
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("error");

    // The header names another path than the one picked, so these rows also show that a log is
    // accepted whatever path it carries.
    const QByteArray header = kHeaderTitle + "/elsewhere/old.job\r\n\r\n";
    QTest::newRow("new name") << QByteArray("<none>") << true << QStringLiteral("") << 0 << 0
                              << QStringLiteral("");
    QTest::newRow("existing log") << header + "\r\nStart Time: ...\r\n" + totalLine(8, 3) << true
                                  << QStringLiteral("8 hrs 3 mins") << 8 << 3 << QStringLiteral("");
    QTest::newRow("header only") << header << true << QStringLiteral("0 hrs 0 mins") << 0 << 0
                                 << QStringLiteral("");
    QTest::newRow("empty file") << QByteArray() << true << QStringLiteral("0 hrs 0 mins") << 0 << 0
                                << QStringLiteral("");
    // The hours take five columns, as in totalLine(), and here those columns hold "lots" and a
    // space. That is why the expected message quotes the word with a trailing space.
    QTest::newRow("last line not a total")
        << header + QByteArray(20, ' ') + "Total job time:    lots  hours,    12 minutes\r\n"
        << false << QStringLiteral("") << 0 << 0
        << QStringLiteral("'lots ' is not a valid integer value.");
}

void TestScreenForm::pick()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, picked);
    QFETCH(QString, priorTotal);
    QFETCH(int, hours);
    QFETCH(int, minutes);
    QFETCH(QString, error);

    FormFixture f;
    const QString job = f.path(QStringLiteral("Harbor Street remodel.job"));
    const bool isNew = existing == "<none>";
    if (!isNew)
        QVERIFY(FormFixture::write(job, existing));

    f.pick(job);
    // Kept as a reference because the failing row picks a second time further down and expects
    // this same object to show JobOpen turned true.
    const ClockState& state = f.form->clockState();
    QCOMPARE(state.JobOpen, picked);
    QCOMPARE(state.SessionRunning, false);
    QCOMPARE(f.text("TimeInSessionLabel"), QString());
    QCOMPARE(f.text("TimeInJobLabel"), priorTotal);
    QCOMPARE(f.text("PauseButton"), QString());
    QCOMPARE(f.text("StopButton"), QString());
    if (picked) {
        QVERIFY(f.seams.errors.isEmpty());
        QCOMPARE(state.JobPath, job);
        QCOMPARE(state.JobHours, hours);
        QCOMPARE(state.JobMinutes, minutes);
        QCOMPARE(f.text("StartButton"), QStringLiteral("Start Session"));
        QCOMPARE(f.button("StartButton")->accessibleDescription(), QString());
        QCOMPARE(f.text("JobLabel"), QStringLiteral("Current Job:"));
        QCOMPARE(f.text("FileLabel"), job);
        // A new log holds exactly its header; an existing one, empty or not, is only read.
        const QByteArray expected = isNew ? headerFor(job) : existing;
        QCOMPARE(FormFixture::read(job), expected);
    } else {
        // Comparing the whole list checks both the wording and that exactly one error was shown.
        QCOMPARE(f.seams.errors, QStringList{error});
        QCOMPARE(f.text("StartButton"), QString());
        QCOMPARE(f.text("JobLabel"), QString());
        QCOMPARE(f.text("FileLabel"), QString());
        // A log that cannot be read is left as it was, byte for byte.
        QCOMPARE(FormFixture::read(job), existing);
        QCOMPARE(f.form->findChild<QLabel*>(QStringLiteral("FileLabel"))->geometry(),
                 QRect(0, 240, 296, 13));
        // Not picked: a start does nothing, and the job can be picked again at once.
        f.click("StartButton");
        QVERIFY(!state.SessionRunning);
        // Mended, the same log is picked and its path shown across the bottom edge.
        QVERIFY(FormFixture::write(job, headerFor(job) + totalLine(2, 15)));
        f.pick(job);
        // The list gains an entry when the chooser opens, so two entries mean that the failed pick
        // did not block the second one.
        QCOMPARE(f.seams.chooserInitialFiles.size(), 2);
        QVERIFY(state.JobOpen);
        QCOMPARE(f.text("TimeInJobLabel"), QStringLiteral("2 hrs 15 mins"));
        QCOMPARE(f.text("FileLabel"), job);
        // Neither the failed pick nor the good one may move or resize the label, although its text
        // changes.
        QCOMPARE(f.form->findChild<QLabel*>(QStringLiteral("FileLabel"))->geometry(),
                 QRect(0, 240, 296, 13));
    }
    // The busy cursor is only around the file work: never over a box, never left behind.
    QCOMPARE(f.seams.shownUnderBusyCursor, 0);
    // overrideCursor() is null only when every setOverrideCursor() has been matched by a restore,
    // so this catches a cursor left behind on the error path as well.
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestScreenForm::pickWhileAJobIsPickedOpensNoChooser()
{
    FormFixture f;
    const QString first = f.path(QStringLiteral("first.job"));
    f.pick(first);
    QVERIFY(f.form->clockState().JobOpen);
    // The path is offered to the chooser, but with a job open the command must not get that far:
    // the count stays at 1 and the first path stays in place.
    f.pick(f.path(QStringLiteral("second.job")));
    QCOMPARE(f.seams.chooserInitialFiles.size(), 1);
    QCOMPARE(f.form->clockState().JobPath, first);
    // Picking a new name creates its log, so a missing file is further proof that the second pick
    // did not go through.
    QVERIFY(!QFile::exists(f.path(QStringLiteral("second.job"))));

    f.click("StartButton");
    // The same refusal has to hold while a session is running, not only between the pick and the
    // start.
    f.pick(f.path(QStringLiteral("second.job")));
    QCOMPARE(f.seams.chooserInitialFiles.size(), 1);
}

void TestScreenForm::chooserStartsAtTheLastChoice()
{
    FormFixture f;
    f.menu("OpenJob"); // cancelled: nothing changes
    QVERIFY(!f.form->clockState().JobOpen);
    QVERIFY(f.text("StartButton").isEmpty());
    const QString job = f.path(QStringLiteral("a.job"));
    f.pick(job);
    f.click("StartButton");
    f.seams.advance(std::chrono::seconds(10));
    // The stop releases the job; without it the next OpenJob would open no chooser, as
    // pickWhileAJobIsPickedOpensNoChooser() shows.
    f.click("StopButton");
    f.menu("OpenJob");
    // One entry for each opening. The first two are empty, since a cancelled chooser leaves
    // nothing to remember, and the third is the job picked before it.
    QCOMPARE(f.seams.chooserInitialFiles, (QStringList{QString(), QString(), job}));
    // After a stop, a cancelled chooser leaves the last session's final span in view.
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:00:10"));
}

void TestScreenForm::longPathShowsItsEnd()
{
    FormFixture f;
    QString folder = f.dir.path();
    // Six folders of 28 characters each, slash included, add 168 characters to the path, far more
    // than 296 pixels can show.
    for (int i = 0; i < 6; ++i)
        folder += QStringLiteral("/a rather long folder name %1").arg(i);
    QVERIFY(QDir().mkpath(folder));
    const QString job = folder + QStringLiteral("/job at the end.job");
    f.pick(job);
    auto* label = f.form->findChild<QLabel*>(QStringLiteral("FileLabel"));
    QCOMPARE(label->text(), job);
    // The text is kept whole and the label does not grow with it, so what is visible depends on
    // the alignment alone.
    QCOMPARE(label->width(), 296);
    QVERIFY(label->alignment().testFlag(Qt::AlignRight));
    // Drawn right-justified into its 296 pixels, the name of the file is the part in view.
    QImage shot(label->size(), QImage::Format_RGB32);
    // By default render() paints the background too, so the image, which starts out uninitialised,
    // holds real pixels before they are searched for ink.
    label->render(&shot);
    // Only the last 20 columns are searched. A path drawn from its beginning would also put ink
    // there, which is why the alignment is checked separately above.
    const QImage inkAtRight = shot.copy(label->width() - 20, 0, 20, label->height());
    bool anyInk = false;
    for (int y = 0; y < inkAtRight.height() && !anyInk; ++y)
        for (int x = 0; x < inkAtRight.width() && !anyInk; ++x)
            anyInk = qGray(inkAtRight.pixel(x, y)) < 128;
    QVERIFY(anyInk);
}

void TestScreenForm::closeRequest_data()
{
    // The numbers match the order of Situation, and closeRequest() uses them as steps in the same
    // way: 3 means picked, started and paused.
    QTest::addColumn<int>("situation"); // 0 No job, 1 Ready, 2 Running, 3 Paused
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("questions");
    // The answer is a refusal and the window closes all the same, which shows that with no job the
    // question is not asked at all.
    QTest::newRow("no job") << 0 << false << true << 0;
    QTest::newRow("ready, OK") << 1 << true << true << 1;
    QTest::newRow("ready, Cancel") << 1 << false << false << 1;
    QTest::newRow("running, OK") << 2 << true << true << 1;
    QTest::newRow("running, Cancel") << 2 << false << false << 1;
    QTest::newRow("paused, Cancel") << 3 << false << false << 1;
}

void TestScreenForm::closeRequest()
{
    QFETCH(int, situation);
    QFETCH(bool, answer);
    QFETCH(bool, closes);
    QFETCH(int, questions);

    FormFixture f;
    const QString job = f.path(QStringLiteral("close.job"));
    if (situation >= 1)
        f.pick(job);
    if (situation >= 2)
        f.click("StartButton");
    if (situation >= 3)
        f.click("PauseButton");
    // Comes after the set-up, so in the running row the 90 minutes belong to the session, while in
    // the paused row they pass during the pause.
    f.seams.advance(std::chrono::minutes(90));
    const QByteArray logBefore = FormFixture::read(job);
    // Has to be a copy: a reference would follow the form's state, and the comparisons after the
    // close would compare it with itself.
    const ClockState before = f.form->clockState();

    // Queued before the close, because the question is asked and answered inside close().
    f.seams.closeAnswers.push_back(answer);
    QCOMPARE(f.form->close(), closes);
    QCOMPARE(f.seams.closeQuestions, questions);
    QCOMPARE(f.form->isVisible(), !closes);
    // Nothing is written at a close, whatever the session's length.
    QCOMPARE(FormFixture::read(job), logBefore);
    const ClockState& after = f.form->clockState();
    // The state must be unchanged after OK as well as after Cancel: closing does not stop the
    // session or let go of the job.
    QCOMPARE(after.JobOpen, before.JobOpen);
    QCOMPARE(after.SessionRunning, before.SessionRunning);
    QCOMPARE(after.SessionPaused, before.SessionPaused);
    if (situation == 2 && !closes) {
        // The label is brought up to date by a tick, so one is made by hand; the 90 minutes then
        // read 01:30:00.
        f.form->SessionTimerTimer(); // the session went on behind the question
        QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("01:30:00"));
    }
}

void TestScreenForm::desktopSessionEndAsksTheSame()
{
    FormFixture f;
    // With no job picked the desktop may end its session at once, and the count below confirms
    // that nobody was asked.
    QVERIFY(f.form->sessionMayEnd());
    QCOMPARE(f.seams.closeQuestions, 0);
    f.pick(f.path(QStringLiteral("s.job")));
    // The answers are used up in order: the first call is refused and the second is allowed.
    f.seams.closeAnswers = {false, true};
    QVERIFY(!f.form->sessionMayEnd());
    QVERIFY(f.form->clockState().JobOpen);
    // The earlier refusal is not remembered. The question is put again, which brings the count to
    // 2.
    QVERIFY(f.form->sessionMayEnd());
    QCOMPARE(f.seams.closeQuestions, 2);
}

// Supplies main() with the application object that widgets need. The .moc file is included after
// it because the class with Q_OBJECT is declared in a .cpp file, and its meta-object code must be
// compiled together with that declaration.
QTEST_MAIN(TestScreenForm)
#include "tst_screenform.moc"
