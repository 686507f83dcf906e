#pragma once

// A main window for tests: its program directory is a temporary folder (with the shipped catalogue unless
// told otherwise), messages are collected instead of shown, and file dialogs answer with what the test chose.

#include "app/LogView.h"
#include "app/Main.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>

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

// The colour of character pos of a document, or an invalid colour for the default.
inline QColor colourAt(const QTextDocument* doc, int pos) {
    QTextCursor c(const_cast<QTextDocument*>(doc));
    c.setPosition(pos + 1);
    const QTextCharFormat f = c.charFormat();
    return f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor();
}

inline int lineStart(const QTextDocument* doc, const QString& text) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.text() == text) return b.position();
    return -1;
}
