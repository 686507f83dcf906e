#include "cli/CommandLine.h"

namespace vornask {

bool CommandLine::parse(const QStringList& args, QString* error) {
    m_values.clear();
    m_arguments.clear();
    bool options = true;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!options || !arg.startsWith(u'-') || arg == QLatin1String("-")) {
            m_arguments << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            options = false;
            continue;
        }
        const qsizetype eq = arg.indexOf(u'=');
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
        QString value;
        if (!option->value) {
            if (eq > 0) {
                *error = QStringLiteral("%1 takes no value").arg(name);
                return false;
            }
        } else if (eq > 0) {
            value = arg.mid(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        }
        if (option->value && value.isEmpty()) {
            *error = QStringLiteral("%1 needs %2").arg(name, QLatin1String(option->value));
            return false;
        }
        m_values[name] = value;
    }
    return true;
}

} // namespace vornask
