/*
 * Makes real mount and permission faults for tests that run as root. A static object gives the
 * process private mounts before main() and leaves a reason in one shared string if that fails;
 * canFault() only reads that string, so ask it before using the rest. The mount functions and the
 * capability guard pass errno back as text.
 */
#include "faultfs.h"

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrino::test {

namespace {

QString systemError(const char* what, int error)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(strerror(error));
}

// Why faults cannot be made, or empty when they can. Decided once, before main(): unshare()
// needs a process that has not started threads yet, and Qt may start some later.
QString& whyNoFaults()
{
    // A function-local static exists from its first use, so the constructor of privateMounts can
    // write to it during static initialization.
    static QString reason;
    return reason;
}

struct PrivateMounts {
    PrivateMounts()
    {
        if (geteuid() != 0) {
            whyNoFaults() =
                QStringLiteral("needs root to mount file systems and drop capabilities");
            return;
        }
        if (unshare(CLONE_NEWNS) != 0) {
            whyNoFaults() = systemError("unshare(CLONE_NEWNS)", errno);
            return;
        }
        // A new namespace copies the old mounts with their propagation, so a shared / would still
        // pass mounts back to the system until it is made private, submounts included.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            whyNoFaults() = systemError("making / private", errno);
    }
};

const PrivateMounts privateMounts;

void setError(QString* error, const QString& text)
{
    if (error != nullptr)
        *error = text;
}

constexpr std::uint32_t kDroppedCapabilities =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH); // both in the first word

bool readCapabilities(__user_cap_data_struct (&data)[2])
{
    // Version 3 splits each capability set into two 32-bit words, hence the array of exactly two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool writeCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0}; // pid 0: this thread
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

bool canFault(QString* whyNot)
{
    if (whyNoFaults().isEmpty())
        return true;
    if (whyNot != nullptr)
        *whyNot = whyNoFaults();
    return false;
}

bool mountTmpfs(const QString& dir, qint64 sizeBytes, bool readOnly, QString* error)
{
    const QByteArray target = dir.toLocal8Bit();
    const QByteArray options = "size=" + QByteArray::number(sizeBytes);
    unsigned long flags = MS_NOSUID | MS_NODEV;
    if (readOnly)
        flags |= MS_RDONLY;
    if (mount("tmpfs", target.constData(), "tmpfs", flags, options.constData()) != 0) {
        setError(error, systemError("mount tmpfs", errno));
        return false;
    }
    return true;
}

bool remountReadOnly(const QString& dir, QString* error)
{
    const QByteArray target = dir.toLocal8Bit();
    // A remount replaces the mount flags, so nosuid and nodev are repeated to keep them. The
    // kernel refuses with EBUSY while a file there is open for writing.
    if (mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr) != 0) {
        setError(error, systemError("remount read-only", errno));
        return false;
    }
    return true;
}

bool unmount(const QString& dir, QString* error)
{
    const QByteArray target = dir.toLocal8Bit();
    if (umount2(target.constData(), 0) == 0)
        return true;
    // Still busy (a file left open): detach it so that the folder can go.
    if (umount2(target.constData(), MNT_DETACH) == 0)
        return true;
    setError(error, systemError("umount", errno));
    return false;
}

WithoutFileOverride::WithoutFileOverride()
{
    __user_cap_data_struct data[2]{};
    if (!readCapabilities(data)) {
        error_ = systemError("capget", errno);
        return;
    }
    // Only the effective set changes; the bits stay permitted, which lets the destructor raise
    // them again. capset acts on the calling thread, so the object must be destroyed on the thread
    // that made it.
    data[0].effective &= ~kDroppedCapabilities;
    if (!writeCapabilities(data)) {
        error_ = systemError("capset", errno);
        return;
    }
    active_ = true;
}

WithoutFileOverride::~WithoutFileOverride()
{
    if (!active_)
        return;
    __user_cap_data_struct data[2]{};
    if (readCapabilities(data)) {
        // capset refuses effective bits that are not permitted, so the mask keeps one missing bit
        // from blocking the other's return.
        data[0].effective |= kDroppedCapabilities & data[0].permitted;
        writeCapabilities(data);
    }
}

} // namespace tavrino::test
