#pragma once

// The check the two log readers' targets share: a reader run through a builder that only counts, and into
// a document, must agree on success and on the number of lines, since Open Log refuses files by that count
// before it builds anything; a failed read says why and leaves the document alone.

#include "fuzz/FuzzSupport.h"
#include "logfiles/DocumentBuilder.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

namespace vornask::fuzz {

// QTextDocument needs a GUI application; the offscreen platform needs no display.
inline void startGuiApplication() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

// Lines of a document in the view's form: every line followed by a block end, so a document with lines ends
// with an empty block.
inline qint64 logLines(const QTextDocument& doc) {
    if (doc.isEmpty() && doc.blockCount() == 1) return 0;
    if (doc.lastBlock().length() != 1) broken("a read document ends with an empty block");
    return doc.blockCount() - 1;
}

template <typename Read> void checkCountAgreesWithDocument(QByteArrayView bytes, Read read) {
    DocumentBuilder counter;
    QString countError;
    const bool counted = read(bytes, counter, &countError);

    QTextDocument doc;
    doc.setPlainText(QStringLiteral("before"));
    QString error;
    bool built;
    {
        DocumentBuilder builder(doc);
        built = read(bytes, builder, &error);
    }
    if (counted != built) broken("counting and building agree on success");
    if (!built) {
        if (error.isEmpty() || error != countError) broken("a failed read says why, the same both times");
        if (doc.toPlainText() != QStringLiteral("before")) broken("a failed read leaves the document alone");
        return;
    }
    const qint64 lines = logLines(doc);
    if (counter.lines() != lines)
        broken("counted lines are the document's lines",
               QStringLiteral("counted %1, document %2").arg(counter.lines()).arg(lines));
}

} // namespace vornask::fuzz
