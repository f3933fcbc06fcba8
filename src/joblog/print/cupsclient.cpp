#include "cupsclient.h"

#include "system/sharedlibrary.h"

#include <cups/cups.h>

namespace tavrino::cupsclient {

namespace {

struct Library {
    decltype(&::cupsSetServer) setServer = nullptr;
    decltype(&::cupsLastError) lastError = nullptr;
    decltype(&::cupsLastErrorString) lastErrorString = nullptr;
    decltype(&::cupsGetNamedDest) getNamedDest = nullptr;
    decltype(&::cupsFreeDests) freeDests = nullptr;
    decltype(&::cupsGetOption) getOption = nullptr;
    decltype(&::ippNewRequest) newRequest = nullptr;
    decltype(&::ippAddString) addString = nullptr;
    decltype(&::cupsDoRequest) doRequest = nullptr;
    decltype(&::ippFindAttribute) findAttribute = nullptr;
    decltype(&::ippGetString) getString = nullptr;
    decltype(&::ippDelete) deleteIpp = nullptr;
    // Not in the library's public interface, yet exported by every version of it: the only way
    // to clear the outcome that a request before the hand-over left behind.
    void (*setError)(ipp_status_t, const char*, int) = nullptr;
    bool loaded = false;
};

const Library& library()
{
    static const Library opened = [] {
        Library lib;
        // Never closed: Qt's print plugin keeps it loaded anyway.
        static const system::SharedLibrary cups("libcups.so.2");
        lib.loaded = cups.resolve("cupsSetServer", lib.setServer) &&
                     cups.resolve("cupsLastError", lib.lastError) &&
                     cups.resolve("cupsLastErrorString", lib.lastErrorString) &&
                     cups.resolve("cupsGetNamedDest", lib.getNamedDest) &&
                     cups.resolve("cupsFreeDests", lib.freeDests) &&
                     cups.resolve("cupsGetOption", lib.getOption) &&
                     cups.resolve("ippNewRequest", lib.newRequest) &&
                     cups.resolve("ippAddString", lib.addString) &&
                     cups.resolve("cupsDoRequest", lib.doRequest) &&
                     cups.resolve("ippFindAttribute", lib.findAttribute) &&
                     cups.resolve("ippGetString", lib.getString) &&
                     cups.resolve("ippDelete", lib.deleteIpp);
        cups.resolve("_cupsSetError", lib.setError);
        return lib;
    }();
    return opened;
}

// The printer's state message, asked of the server: what it says of itself, if anything.
QString stateMessage(const char* printerUri)
{
    const Library& lib = library();
    if (!printerUri || !*printerUri)
        return QString();
    ipp_t* request = lib.newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    lib.addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
    lib.addString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                  "printer-state-message");
    ipp_t* response = lib.doRequest(CUPS_HTTP_DEFAULT, request, "/"); // takes the request
    if (!response)
        return QString();
    QString message;
    if (ipp_attribute_t* attribute =
            lib.findAttribute(response, "printer-state-message", IPP_TAG_TEXT))
        message = QString::fromUtf8(lib.getString(attribute, 0, nullptr));
    lib.deleteIpp(response);
    return message.trimmed();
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
    const QByteArray name = printerName.section(u'/', 0, 0).toLocal8Bit(); // without the instance
    cups_dest_t* dest = lib.getNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest) {
        // A printer that is gone says so better than the hand-over, which fails in its own way.
        if (lib.lastError() > IPP_STATUS_OK_EVENTS_COMPLETE && *lib.lastErrorString())
            why = QString::fromUtf8(lib.lastErrorString());
    } else {
        // What the printer says of itself, as `cupsreject -r REASON` or its driver put it.
        const QString reason =
            stateMessage(lib.getOption("printer-uri-supported", dest->num_options, dest->options));
        lib.freeDests(1, dest);
        if (!reason.isEmpty() && !why.contains(reason))
            why = QStringLiteral("%1 The printer says: %2").arg(why, reason);
    }
    if (why.isEmpty())
        why = QStringLiteral("The print server did not take the job");
    return why;
}

} // namespace tavrino::cupsclient
