#pragma once

// The command lines of Vornask's programs: "--name value", "--name=value" and flags, then plain arguments.
// Strict, so a typing mistake never passes silently: an unknown option, a value option without a value (or
// with an empty one), a flag given a value and an option given twice are all refused with a message.

#include <QByteArray>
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
    // The same from main()'s argv. Every value also keeps the bytes it was given (nativeValue): a file name
    // that is not valid UTF-8 is one the system knows, while its text has replacement characters.
    bool parse(int argc, const char* const* argv, QString* error);

    bool isSet(const char* name) const { return m_values.count(QLatin1String(name)) > 0; }
    // The value as text, for messages and for values that are no file names.
    QString value(const char* name) const {
        const auto it = m_values.find(QLatin1String(name));
        return it == m_values.end() ? QString() : it->second.text;
    }
    // The value's bytes as given in argv; null when parsed from a QStringList or the option was not given.
    QByteArray nativeValue(const char* name) const {
        const auto it = m_values.find(QLatin1String(name));
        return it == m_values.end() ? QByteArray() : it->second.native;
    }
    const QStringList& arguments() const { return m_arguments; }

private:
    struct Argument {
        QString text;
        QByteArray native; // null when not known
    };
    bool parse(const std::vector<Argument>& args, QString* error);

    std::vector<Option> m_options;
    std::map<QString, Argument> m_values;
    QStringList m_arguments;
};

} // namespace vornask
