#include "cli/Program.h"

#include "decode/Catalogue.h"

#include <cstdio>

namespace vornask {

void Program::say(const QString& message) const {
    std::fprintf(stderr, "%s: %s\n", m_name, message.toLocal8Bit().constData());
}

int Program::fail(const QString& message) const {
    say(message);
    return 2;
}

int Program::usageError(const QString& message) const {
    std::fputs(m_usage, stderr);
    return fail(message);
}

std::optional<int> Program::parse(CommandLine& options, const QStringList& args) const {
    if (QString error; !options.parse(args, &error)) return usageError(error);
    if (options.isSet("--help") || options.isSet("-h")) {
        std::fputs(m_usage, stdout);
        return 0;
    }
    return std::nullopt;
}

void Program::loadCatalogue(Catalogue& catalogue, const CommandLine& options) const {
    const QString path =
        options.isSet("--catalogue") ? options.value("--catalogue") : Catalogue::defaultPath();
    if (QString why; !catalogue.loadFile(path, &why))
        say(QStringLiteral("cannot load the catalogue %1: %2; DATA frames will not be decoded")
                .arg(path, why));
}

} // namespace vornask
