#pragma once

// A real main window driven by scripted seams, with a folder of its own for job logs.

#include "MainUnit/MainUnit.h"
#include "scriptedseams.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace tavrino::test {

// 2024-03-04 09:12:05 UTC, a Monday morning.
inline Moment someMorning()
{
    using namespace std::chrono;
    return Moment{sys_days{year{2024} / March / 4} + hours{9} + minutes{12} + seconds{5}};
}

struct FormFixture {
    ScriptedSeams seams;
    QTemporaryDir dir;
    std::unique_ptr<TScreenForm> form;

    // The records of running sessions go to `stateFolder`, or to a folder of the fixture's own.
    explicit FormFixture(const QString& stateFolder = QString())
    {
        seams.clock = someMorning();
        seams.stateDir =
            QFile::encodeName(stateFolder.isEmpty() ? dir.filePath(QStringLiteral("state/tavrino"))
                                                    : stateFolder)
                .toStdString();
        form = std::make_unique<TScreenForm>(seams);
        form->show();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    QString text(const char* control) const
    {
        if (auto* button = form->findChild<QPushButton*>(QLatin1String(control)))
            return button->text();
        if (auto* label = form->findChild<QLabel*>(QLatin1String(control)))
            return label->text();
        qFatal("no control %s", control);
    }
    QPushButton* button(const char* name) const
    {
        return form->findChild<QPushButton*>(QLatin1String(name));
    }
    // A person's click on the button, through the widget.
    void click(const char* name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    void menu(const char* action) const
    {
        form->findChild<QAction*>(QLatin1String(action))->trigger();
    }

    // "Pick a Job" with the chooser answering `file`.
    void pick(const QString& file)
    {
        seams.chooserAnswers.push_back(file);
        menu("OpenJob");
    }

    static QByteArray read(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("<unreadable>");
        return f.readAll();
    }
    static bool write(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
    }
};

} // namespace tavrino::test
