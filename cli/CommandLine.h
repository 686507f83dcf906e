#pragma once

// The command lines of Vornask's programs: "--name value", "--name=value" and flags, then plain arguments.
// Strict, so a typing mistake never passes silently: an unknown option, a value option without a value (or
// with an empty one), a flag given a value and an option given twice are all refused with a message.

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <map>
#include <vector>

namespace vornask {

class CommandLine {
public:
    struct Option {
        const char* name;  // with its dashes: "--catalogue"
        const char* value; // what the value is, for messages ("a file"); nullptr for a flag
    };

    explicit CommandLine(std::initializer_list<Option> options) : m_options(options) {}

    // args[0] is the program. "--" ends the options; a lone "-" is a plain argument.
    bool parse(const QStringList& args, QString* error);

    bool isSet(const char* name) const { return m_values.count(QLatin1String(name)) > 0; }
    QString value(const char* name) const {
        const auto it = m_values.find(QLatin1String(name));
        return it == m_values.end() ? QString() : it->second;
    }
    const QStringList& arguments() const { return m_arguments; }

private:
    std::vector<Option> m_options;
    std::map<QString, QString> m_values;
    QStringList m_arguments;
};

} // namespace vornask
