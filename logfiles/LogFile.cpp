#include "logfiles/LogFile.h"

#include "logfiles/LogBuilder.h"
#include "logfiles/PlainTextReader.h"
#include "logfiles/RtfReader.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <new>

namespace vornask {
namespace {

bool readInto(QByteArrayView bytes, LogBuilder& builder, QString* error) {
    if (bytes.startsWith("{\\rtf")) return readRtf(bytes, builder, error);
    return readPlainText(bytes, builder, error);
}

void setError(QString* error, const QString& message) {
    if (error) *error = message;
}

QString tooLarge(qint64 limit) {
    return QStringLiteral("It is larger than %1 MB.").arg(limit / (1024 * 1024));
}

} // namespace

bool readLogFile(QByteArrayView bytes, LogLines& log, QString* error, const LogFileLimits& limits) {
    if (bytes.size() > limits.bytes) {
        setError(error, QStringLiteral("The file is too large to open. ") + tooLarge(limits.bytes));
        return false;
    }
    try {
        LogBuilder counter;
        if (!readInto(bytes, counter, error)) return false;
        if (counter.lines() > limits.lines) {
            setError(error,
                     QStringLiteral("The file is too large to open: it has %1 lines, and the log holds at "
                                    "most %2.")
                         .arg(QLocale().toString(counter.lines()), QLocale().toString(limits.lines)));
            return false;
        }
    } catch (const std::bad_alloc&) {
        setError(error, QStringLiteral("There is not enough memory to open the file."));
        return false;
    }
    try {
        LogBuilder builder(log);
        return readInto(bytes, builder, error);
    } catch (const std::bad_alloc&) {
        // Within the limits, only a machine short of memory gets here. The window goes on; what was read
        // so far is dropped again rather than shown as if it were the whole file.
        log.clear();
        setError(error, QStringLiteral("There is not enough memory to open the file; the log was cleared."));
        return false;
    }
}

bool openLogFile(const QString& path, LogLines& log, QString* error, const LogFileLimits& limits) {
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot open file \"%1\". %2").arg(shown, file.errorString()));
        return false;
    }
    QByteArray content;
    try {
        // The size the file system gives is no bound: it is 0 for a device or a pipe, and a log still being
        // written grows while it is read. What is read counts.
        if (file.size() > limits.bytes) {
            setError(error, QStringLiteral("Cannot open file \"%1\". ").arg(shown) + tooLarge(limits.bytes));
            return false;
        }
        if (!file.isSequential()) content.reserve(file.size());
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        for (;;) {
            const qint64 got = file.read(chunk.data(), chunk.size());
            if (got < 0) {
                setError(error, QStringLiteral("Cannot read file \"%1\". %2").arg(shown, file.errorString()));
                return false;
            }
            if (got == 0) break;
            if (content.size() + got > limits.bytes) {
                setError(error,
                         QStringLiteral("Cannot open file \"%1\". ").arg(shown) + tooLarge(limits.bytes));
                return false;
            }
            content.append(chunk.constData(), got);
        }
    } catch (const std::bad_alloc&) {
        setError(error,
                 QStringLiteral("Cannot open file \"%1\". There is not enough memory for it.").arg(shown));
        return false;
    }
    return readLogFile(content, log, error, limits);
}

} // namespace vornask
