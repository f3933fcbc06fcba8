// bench_print LOG PDF: prints the log to a PDF file through QPrinter at high resolution, with
// the printout's font, metrics, printable area, page layout and printer sink; prints
// "pages=N seconds=S".
//
// The program has no entry point that prints a log to a given printer without its dialog, so
// the loop over the log's lines is restated here; everything it calls is the program's own.

#include "joblog/print/jobprinter.h"
#include "joblog/logfile.h"

#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <chrono>
#include <cstdio>

namespace joblog = tavrino::joblog;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_print LOG PDF\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromLocal8Bit(argv[2]));
    QPainter painter;
    if (!painter.begin(&printer)) {
        std::fprintf(stderr, "cannot begin printing\n");
        return 1;
    }
    const QFont font = tavrino::printoutFont();
    painter.setFont(font);
    painter.setPen(Qt::black);
    const tavrino::DeviceFontMetrics metrics(font, &printer);
    tavrino::PrinterSink sink(painter, printer, font);
    joblog::PageLayout layout(metrics, tavrino::printableArea(printer), sink);

    auto source = joblog::LogLineSource::open(argv[1]);
    if (!source) {
        std::fprintf(stderr, "%s\n", source.failure().message.c_str());
        return 1;
    }
    joblog::LogLinePieces lines(layout);
    std::string piece;
    bool lineEnds = false;
    for (;;) {
        auto more = source.value().nextPiece(piece, lineEnds);
        if (!more) {
            std::fprintf(stderr, "%s\n", more.failure().message.c_str());
            return 1;
        }
        if (!more.value())
            break;
        lines.add(piece, lineEnds);
    }
    if (!painter.end()) {
        std::fprintf(stderr, "the PDF was not finished\n");
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("pages=%d seconds=%.3f\n", layout.pageCount(), took.count());
    return 0;
}
