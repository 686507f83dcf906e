/*
 * Turns an argument list into option values and plain arguments. Both public overloads wrap each
 * argument as its text plus its native bytes and hand the list to the private parse, which does
 * all the matching against m_options. The bytes are left null for a QStringList and kept from argv
 * otherwise. A parse starts from nothing, skips args[0] and stops at the first refused argument
 * with the reason in *error.
 */
#include "cli/CommandLine.h"

#include <QFile>

namespace vornask {

bool CommandLine::parse(const QStringList& args, QString* error) {
    std::vector<Argument> arguments;
    for (const QString& arg : args)
        arguments.push_back({arg, QByteArray()});
    return parse(arguments, error);
}

bool CommandLine::parse(int argc, const char* const* argv, QString* error) {
    std::vector<Argument> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back({QFile::decodeName(argv[i]), QByteArray(argv[i])});
    return parse(arguments, error);
}

bool CommandLine::parse(const std::vector<Argument>& args, QString* error) {
    // Both results are cleared so that a second parse on the same object keeps nothing from the
    // first one.
    m_values.clear();
    m_arguments.clear();
    bool options = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const QString& arg = args[i].text;
        // "file", "-" and, once "--" has been seen, even "--json" all go to the plain arguments
        // unchanged.
        if (!options || !arg.startsWith(u'-') || arg == QLatin1String("-")) {
            m_arguments << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            options = false;
            continue;
        }
        const qsizetype eq = arg.indexOf(u'=');
        // The argument starts with '-', so any '=' in it is at a position above zero; "--log=a=b"
        // gives the name "--log" and the value "a=b".
        const QString name = eq > 0 ? arg.left(eq) : arg;
        const Option* option = nullptr;
        for (const Option& o : m_options)
            if (name == QLatin1String(o.name)) option = &o;
        if (!option) {
            *error = QStringLiteral("unknown option '%1'").arg(arg);
            return false;
        }
        if (m_values.count(name)) {
            *error = QStringLiteral("%1 is given more than once").arg(name);
            return false;
        }
        Argument value;
        if (!option->value) {
            if (eq > 0) {
                *error = QStringLiteral("%1 takes no value").arg(name);
                return false;
            }
        } else if (eq > 0) {
            // The name is ASCII, so the first '=' is at the same place in the bytes as in the text.
            value = {arg.mid(eq + 1), args[i].native.isNull() ? QByteArray() : args[i].native.mid(eq + 1)};
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it is: in "--log --json", "--json" becomes the
            // log's value and is not read as an option.
            value = args[++i];
        }
        // An empty value is refused in the same way as a missing one, so "--log=" and a trailing
        // "--log" both fail here.
        if (option->value && value.text.isEmpty()) {
            *error = QStringLiteral("%1 needs %2").arg(name, QLatin1String(option->value));
            return false;
        }
        m_values[name] = value;
    }
    return true;
}

} // namespace vornask
