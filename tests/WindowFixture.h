#pragma once

// A main window for tests: its program directory is a temporary folder (with the shipped catalogue unless
// told otherwise), messages are collected instead of shown, and file dialogs answer with what the test chose.

#include "app/LogView.h"
#include "app/Main.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

struct WindowFixture {
    struct Message {
        vornask::TFMain::MessageKind kind;
        QString text;
    };
    struct DialogCall {
        vornask::TFMain::FileDialog kind;
        QString filter, suffix, proposedName;
    };

    QTemporaryDir dir;
    std::vector<Message> messages;
    std::vector<DialogCall> dialogs;
    std::optional<vornask::TFMain::FileChoice> nextChoice; // what the next file dialog answers
    std::optional<vornask::SerialSettings> nextSerial;     // what the next serial settings dialog answers
    std::unique_ptr<vornask::TFMain> window;

    explicit WindowFixture(bool withCatalogue = true, std::optional<QStringList> ports = std::nullopt,
                           const QByteArray& ini = {}) {
        if (withCatalogue) QFile::copy(QStringLiteral(SHIPPED_CATALOGUE), dir.filePath("Ins.xml"));
        if (!ini.isNull()) writeFile("Vornask.ini", ini);
        create(ports);
    }

    void create(std::optional<QStringList> ports = std::nullopt) {
        window.reset();
        vornask::TFMain::Options o;
        o.programDir = dir.path();
        o.captureFolder = dir.filePath("captures");
        o.message = [this](vornask::TFMain::MessageKind k, const QString& t) { messages.push_back({k, t}); };
        if (ports) o.listPorts = [ports] { return *ports; };
        o.chooseFile = [this](vornask::TFMain::FileDialog kind, const QString& filter, const QString& suffix,
                              const QString& name) {
            dialogs.push_back({kind, filter, suffix, name});
            auto choice = nextChoice;
            nextChoice.reset();
            return choice;
        };
        o.editSerialSettings = [this](int, const vornask::SerialSettings&) {
            return std::exchange(nextSerial, {});
        };
        window = std::make_unique<vornask::TFMain>(o);
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    void writeFile(const QString& name, const QByteArray& content) const {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(name));
        f.write(content);
    }
    QByteArray readFile(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList log() const {
        window->rchLog->flush();
        return window->rchLog->lines();
    }
};

// The colour of character pos of the log, counting every line end as one character, or an invalid colour
// for the default.
inline QColor colourAt(const vornask::LogLines& log, int pos) {
    for (qsizetype b = 0; b < log.blockCount(); ++b) {
        const qsizetype length = log.textLength(b);
        if (pos < length) {
            const vornask::Colour c = log.line(b).colourAt(pos);
            return c ? QColor::fromRgb(*c) : QColor();
        }
        pos -= int(length + 1);
    }
    return QColor();
}

// Where the first line with this text starts, counted as colourAt counts.
inline int lineStart(const vornask::LogLines& log, const QString& text) {
    int pos = 0;
    for (qsizetype b = 0; b < log.blockCount(); ++b) {
        if (log.text(b) == text) return pos;
        pos += int(log.textLength(b) + 1);
    }
    return -1;
}
