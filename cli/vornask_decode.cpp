// vornask-decode: the log lines of bytes captured elsewhere, exactly as a capture run would write them.

#include "decode/Catalogue.h"
#include "capture/FrameLine.h"
#include "capture/OfflineDecoder.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#define VORNASK_ISATTY(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define VORNASK_ISATTY(f) isatty(fileno(f))
#endif

using namespace vornask;

namespace {

const char usage[] =
    "Usage: vornask-decode [--catalogue FILE] [--hex] [--json] [--host FILE] [--coordinator FILE]\n"
    "\n"
    "Prints the log lines of ASH traffic captured elsewhere, as a capture run would write them.\n"
    "  --host FILE         bytes received from the host (Port1); - for standard input\n"
    "  --coordinator FILE  bytes received from the coordinator (Port2); - for standard input\n"
    "  --hex               the files hold hex text (pairs of hex digits, white space ignored)\n"
    "  --json              one JSON object per log line: text, span [offset, length] or null, colour\n"
    "  --catalogue FILE    instruction catalogue (default: Ins.xml beside this program)\n"
    "At least one of --host and --coordinator is needed.\n";

int fail(const QString& message) {
    std::fprintf(stderr, "vornask-decode: %s\n", message.toLocal8Bit().constData());
    return 2;
}

const char* colourName(LogColour c) {
    switch (c) {
    case LogColour::Input:
        return "\"input\"";
    case LogColour::Output:
        return "\"output\"";
    case LogColour::Unknown:
        return "\"unknown\"";
    case LogColour::None:
        break;
    }
    return "null";
}

const char* ansiColour(LogColour c) {
    switch (c) {
    case LogColour::Input:
        return "\x1b[31m"; // maroon
    case LogColour::Output:
        return "\x1b[32m"; // green
    case LogColour::Unknown:
        return "\x1b[1;91m"; // bright red
    case LogColour::None:
        break;
    }
    return "";
}

void appendJsonString(std::string& out, const QString& text) {
    out += '"';
    for (unsigned char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

class Printer {
public:
    Printer(bool json, bool ansi) : m_json(json), m_ansi(ansi) { m_out.reserve(1 << 20); }
    ~Printer() { flush(); }

    void print(const FrameLine& line) {
        if (m_json) {
            m_out += "{\"text\": ";
            appendJsonString(m_out, line.text);
            if (line.colour == LogColour::None) {
                m_out += ", \"span\": null, \"colour\": null}\n";
            } else {
                m_out += ", \"span\": [" + std::to_string(line.spanOffset) + ", " +
                         std::to_string(line.spanLength) + "], \"colour\": ";
                m_out += colourName(line.colour);
                m_out += "}\n";
            }
        } else if (m_ansi && line.colour != LogColour::None) {
            m_out += line.text.left(line.spanOffset).toStdString();
            m_out += ansiColour(line.colour);
            m_out += line.text.mid(line.spanOffset, line.spanLength).toStdString();
            m_out += "\x1b[0m";
            m_out += line.text.mid(line.spanOffset + line.spanLength).toStdString();
            m_out += '\n';
        } else {
            m_out += line.text.toStdString();
            m_out += '\n';
        }
        if (m_out.size() >= (1 << 20)) flush();
    }
    void flush() {
        std::fwrite(m_out.data(), 1, m_out.size(), stdout);
        m_out.clear();
    }

private:
    bool m_json;
    bool m_ansi;
    std::string m_out;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QString cataloguePath, hostPath, coordinatorPath;
    bool hex = false, json = false;

    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString arg = args[i];
        QString value;
        bool hasValue = false;
        if (const qsizetype eq = arg.indexOf(u'='); arg.startsWith(QLatin1String("--")) && eq > 0) {
            value = arg.mid(eq + 1);
            arg.truncate(eq);
            hasValue = true;
        }
        auto takeValue = [&](QString& target) {
            if (!hasValue) {
                if (i + 1 >= args.size()) return false;
                value = args[++i];
            }
            target = value;
            return true;
        };
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == QLatin1String("--hex") && !hasValue) {
            hex = true;
        } else if (arg == QLatin1String("--json") && !hasValue) {
            json = true;
        } else if (arg == QLatin1String("--catalogue")) {
            if (!takeValue(cataloguePath)) return fail(QStringLiteral("--catalogue needs a file"));
        } else if (arg == QLatin1String("--host")) {
            if (!takeValue(hostPath)) return fail(QStringLiteral("--host needs a file"));
        } else if (arg == QLatin1String("--coordinator")) {
            if (!takeValue(coordinatorPath)) return fail(QStringLiteral("--coordinator needs a file"));
        } else {
            std::fputs(usage, stderr);
            return fail(QStringLiteral("unknown option '%1'").arg(args[i]));
        }
    }
    if (hostPath.isEmpty() && coordinatorPath.isEmpty()) {
        std::fputs(usage, stderr);
        return fail(QStringLiteral("give --host or --coordinator (or both)"));
    }
    if (hostPath == QLatin1String("-") && coordinatorPath == QLatin1String("-"))
        return fail(QStringLiteral("standard input can feed only one direction"));

    Catalogue catalogue;
    if (cataloguePath.isEmpty()) cataloguePath = Catalogue::defaultPath();
    if (QString why; !catalogue.loadFile(cataloguePath, &why))
        std::fprintf(stderr,
                     "vornask-decode: cannot load the catalogue %s: %s; DATA frames will not be decoded\n",
                     cataloguePath.toLocal8Bit().constData(), why.toLocal8Bit().constData());

    std::optional<OpenedSource> host, coordinator;
    QString error;
    if (!hostPath.isEmpty() && !(host = openSource(hostPath, hex, &error))) return fail(error);
    if (!coordinatorPath.isEmpty() && !(coordinator = openSource(coordinatorPath, hex, &error)))
        return fail(error);

    Printer printer(json, !json && VORNASK_ISATTY(stdout));
    const bool ok = decodeOffline(
        catalogue, host ? host->source.get() : nullptr, coordinator ? coordinator->source.get() : nullptr,
        [&](const FrameLine& line) { printer.print(line); }, &error);
    printer.flush();
    if (!ok) return fail(error);
    if (std::fflush(stdout) != 0) return fail(QStringLiteral("cannot write the output"));
    return 0;
}
