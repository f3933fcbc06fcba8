#pragma once

// Real file-system faults for tests, as root: private tmpfs mounts (read-only or small enough
// to fill) and permission checks that apply to root too.
//
// Linking faultfs.cpp into a test moves the whole test process, before main() runs, into a
// mount namespace of its own whose mounts do not propagate, so every mount a test makes is
// private to it and vanishes when the test exits, even if it crashes.

#include <QString>
#include <QtGlobal>

namespace tavrino::test {

// True when the process can make the faults below: it runs as root and has its own mount
// namespace. Otherwise `whyNot` (if given) says why, for QSKIP.
bool canFault(QString* whyNot = nullptr);

// Mounts a new tmpfs of `sizeBytes` on the existing folder `dir`, read-only if asked.
bool mountTmpfs(const QString& dir, qint64 sizeBytes, bool readOnly, QString* error = nullptr);
// Makes the file system mounted on `dir` read-only, keeping what it holds.
bool remountReadOnly(const QString& dir, QString* error = nullptr);
bool unmount(const QString& dir, QString* error = nullptr);

// While it lives, the calling thread loses CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from its
// effective capabilities, so that file permissions bind root as they bind anyone (EACCES).
// Both come back when it goes.
class WithoutFileOverride {
public:
    WithoutFileOverride();
    ~WithoutFileOverride();
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

    // False when the capabilities could not be dropped; `error()` says why.
    bool active() const { return active_; }
    QString error() const { return error_; }

private:
    bool active_ = false;
    QString error_;
};

} // namespace tavrino::test
