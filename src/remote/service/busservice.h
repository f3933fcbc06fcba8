#pragma once

// The window's session on the session bus: one object at /org/tavrino/Tavrino with the job,
// its state and times, and the methods Start, Pause, Restart and Stop, which press the
// window's buttons through their own handlers. A change of state or job is told at once with
// the standard PropertiesChanged; the growing times are not pushed every second.

#include <QByteArray>
#include <QDBusContext>
#include <QObject>
#include <QString>

class TScreenForm;

namespace tavrino {

class Seams;

namespace remote {

class BusService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tavrino.Tavrino.Session")
    Q_PROPERTY(QString Job READ job)
    Q_PROPERTY(QByteArray JobFile READ jobFile)
    Q_PROPERTY(QString State READ state)
    Q_PROPERTY(qlonglong WorkedMilliseconds READ workedMilliseconds)
    Q_PROPERTY(qlonglong PausedMilliseconds READ pausedMilliseconds)
    Q_PROPERTY(qlonglong PriorTotalMinutes READ priorTotalMinutes)

public:
    BusService(TScreenForm& form, Seams& seams);
    ~BusService() override;

    // Owns the copy's name on the session bus and offers the object; false, with the reason,
    // where there is no session bus or the name is taken. The window runs on without it.
    bool registerOnSessionBus(QString& whyNot);

    QString job() const;
    QByteArray jobFile() const;
    QString state() const;
    qlonglong workedMilliseconds() const;
    qlonglong pausedMilliseconds() const;
    qlonglong priorTotalMinutes() const;

public Q_SLOTS:
    void Start();
    void Pause();
    void Restart();
    void Stop();

private:
    struct Situation {
        QString state;
        QByteArray jobFile;
        qlonglong priorTotalMinutes = 0;
        qlonglong pausedTotal = 0;
        qlonglong sessionStart = 0;
        bool operator==(const Situation&) const = default;
    };
    Situation situation() const;
    void run(int command);
    void tellIfChanged();

    TScreenForm& form;
    Seams& seams;
    Situation told;
    bool checkQueued = false;
    bool registered = false;
    QString busName;
};

} // namespace remote
} // namespace tavrino
