#include "seams.h"

#include "idle.h"
#include "placement.h"
#include "windowhints.h"

#include "recovery/store.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <ctime>

namespace tavrino {

namespace {

// Qt's chooser reads its history, its last folder and its view from a settings file of Qt's own
// and writes them back when it closes. The program keeps no settings: every settings file is
// sent to a place where none can be read or made, so nothing of the chooser's state leaves the
// run. The chooser's start in the last confirmed file is the main window's, kept in memory.
void keepSettingsOffDisk()
{
    static const bool done = [] {
        // No folder can be made under a device file, for root neither.
        const QString nowhere = QStringLiteral("/dev/null");
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, nowhere);
        return true;
    }();
    Q_UNUSED(done);
}

// A box of the main window's: a compositor keeps it with that window, while on X11 it still
// stands centred on the screen rather than over the window. Its title bar has a close box only.
class ScreenCentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        if (!event->spontaneous()) {
            askForCloseBoxOnly(*this);
            centreOnScreen(*this);
        }
    }
};

// The question about a time away has no default answer: Enter and Escape choose nothing, and
// the box cannot be closed without a choice. Tab and Space, a click or a mnemonic choose.
class AwayBox : public ScreenCentredBox {
public:
    using ScreenCentredBox::ScreenCentredBox;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            ScreenCentredBox::keyPressEvent(event);
        }
    }
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

Span fromTimespec(const timespec& reading)
{
    return std::chrono::duration_cast<Span>(std::chrono::seconds{reading.tv_sec} +
                                            std::chrono::nanoseconds{reading.tv_nsec});
}

} // namespace

QtSeams::QtSeams() = default;
QtSeams::~QtSeams() = default;

Moment QtSeams::now()
{
    return momentFrom(std::chrono::system_clock::now());
}

Span QtSeams::sinceBoot()
{
    timespec reading{};
    // CLOCK_BOOTTIME cannot fail on Linux; a zero reading would only make every span zero.
    clock_gettime(CLOCK_BOOTTIME, &reading);
    return fromTimespec(reading);
}

Span QtSeams::monotonic()
{
    timespec reading{};
    clock_gettime(CLOCK_MONOTONIC, &reading);
    return fromTimespec(reading);
}

bool QtSeams::watchInputIdleness(Span awayAfter, QString& whyNot)
{
    if (idle)
        return true;
    idle = openIdleSource(awayAfter, whyNot);
    return idle != nullptr;
}

std::optional<Span> QtSeams::inputIdle()
{
    return idle ? idle->idle() : std::nullopt;
}

LocaleTexts QtSeams::localeTexts()
{
    static const LocaleTexts texts = LocaleTexts::fromSystem();
    return texts;
}

std::optional<QString> QtSeams::chooseJobFile(QWidget* parent, const QString& initialFile)
{
    keepSettingsOffDisk();
    QFileDialog chooser(parent, QStringLiteral("Open a Job File"));
    // Qt's own chooser on every desktop, so that it takes a new name without asking and
    // stands where the program puts it.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setNameFilter(QStringLiteral("Job files (*.job)"));
    chooser.setDefaultSuffix(QStringLiteral("job"));
    chooser.setWindowModality(Qt::ApplicationModal);
    if (!initialFile.isEmpty())
        chooser.selectFile(initialFile);
    chooser.adjustSize();
    placeInUpperThird(chooser);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = chooser.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

bool QtSeams::confirmClose(QWidget* parent)
{
    // Application-modal and centred on the screen, as the question should be.
    ScreenCentredBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                         QStringLiteral("Close without saving?"),
                         QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Ok;
}

void QtSeams::showError(QWidget* parent, const QString& message)
{
    ScreenCentredBox box(QMessageBox::Critical, QStringLiteral("Tavrino"), withFullStop(message),
                         QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

// The boxes of the restore, as the error box, belong to the main window: a window manager gives
// the focus to a box of the window it has just focused, which a box of nobody's may not get.
void QtSeams::showInformation(QWidget* parent, const QString& message)
{
    ScreenCentredBox box(QMessageBox::Information, QStringLiteral("Tavrino"), message,
                         QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool QtSeams::askYesNo(QWidget* parent, const QString& question)
{
    ScreenCentredBox box(QMessageBox::Question, QStringLiteral("Tavrino"), question,
                         QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
}

std::optional<AwayAnswer> QtSeams::askAway(QWidget* parent, AwayQuestion& question)
{
    AwayBox box(QMessageBox::Question, QStringLiteral("Tavrino"), question.text,
                QMessageBox::NoButton, parent);
    // Action roles: a box with a button of the reject role would take Escape for it.
    QPushButton* paused =
        box.addButton(QStringLiteral("Count as &Paused"), QMessageBox::ActionRole);
    QPushButton* work = box.addButton(QStringLiteral("&Keep as Work"), QMessageBox::ActionRole);
    for (QPushButton* button : {paused, work}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    box.setWindowModality(Qt::ApplicationModal);
    question.retell = [&box](const QString& text) {
        box.setText(text);
    };
    box.exec();
    question.retell = nullptr;
    if (box.clickedButton() == paused)
        return AwayAnswer::CountAsPaused;
    if (box.clickedButton() == work)
        return AwayAnswer::KeepAsWork;
    return std::nullopt;
}

std::string QtSeams::stateFolder()
{
    return recovery::defaultFolder();
}

void QtSeams::showModal(QDialog* window)
{
    window->exec();
}

QString withFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

} // namespace tavrino
