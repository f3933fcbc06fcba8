#include "cupsclient.h"

#include <cups/cups.h>
#include <dlfcn.h>

namespace tavrino::cupsclient {

namespace {

struct Library {
    decltype(&::cupsSetServer) setServer = nullptr;
    decltype(&::cupsLastError) lastError = nullptr;
    decltype(&::cupsLastErrorString) lastErrorString = nullptr;
    decltype(&::cupsGetNamedDest) getNamedDest = nullptr;
    decltype(&::cupsFreeDests) freeDests = nullptr;
    decltype(&::cupsGetOption) getOption = nullptr;
    // Not in the library's public interface, yet exported by every version of it: the only way
    // to clear the outcome that a request before the hand-over left behind.
    void (*setError)(ipp_status_t, const char*, int) = nullptr;
    bool loaded = false;
};

template <class Function> bool resolve(void* handle, const char* name, Function& into)
{
    into = reinterpret_cast<Function>(::dlsym(handle, name));
    return into != nullptr;
}

const Library& library()
{
    static const Library opened = [] {
        Library lib;
        // Never closed: Qt's print plugin keeps it loaded anyway.
        void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return lib;
        lib.loaded = resolve(handle, "cupsSetServer", lib.setServer) &&
                     resolve(handle, "cupsLastError", lib.lastError) &&
                     resolve(handle, "cupsLastErrorString", lib.lastErrorString) &&
                     resolve(handle, "cupsGetNamedDest", lib.getNamedDest) &&
                     resolve(handle, "cupsFreeDests", lib.freeDests) &&
                     resolve(handle, "cupsGetOption", lib.getOption);
        resolve(handle, "_cupsSetError", lib.setError);
        return lib;
    }();
    return opened;
}

} // namespace

bool available()
{
    return library().loaded;
}

void setServer(const char* server)
{
    if (available())
        library().setServer(server);
}

void forgetLastOutcome()
{
    if (available() && library().setError)
        library().setError(IPP_STATUS_OK, nullptr, 0);
}

std::optional<QString> refusal(const QString& printerName)
{
    if (!available())
        return std::nullopt;
    const Library& lib = library();
    if (lib.lastError() <= IPP_STATUS_OK_EVENTS_COMPLETE)
        return std::nullopt;
    QString why = QString::fromUtf8(lib.lastErrorString());
    if (why.isEmpty())
        why = QStringLiteral("The print server did not take the job");
    // What the printer says of itself, as `cupsreject -r REASON` or the printer's driver put it.
    const QByteArray name = printerName.section(u'/', 0, 0).toLocal8Bit();
    if (cups_dest_t* dest = lib.getNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr)) {
        const QString reason = QString::fromUtf8(
            lib.getOption("printer-state-message", dest->num_options, dest->options));
        lib.freeDests(1, dest);
        if (!reason.isEmpty() && !why.contains(reason))
            why = QStringLiteral("%1 The printer says: %2").arg(why, reason);
    }
    return why;
}

} // namespace tavrino::cupsclient
