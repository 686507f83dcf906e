#pragma once

// What the command-line programs share around their work: messages on standard error under the program's
// name, the usage text, the handling of --help and bad options, and the catalogue.

#include "capture/CaptureSession.h"
#include "cli/CommandLine.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

namespace vornask {

class Catalogue;
class VersionCatalogues;

class Program {
public:
    Program(const char* name, const char* usage) : m_name(name), m_usage(usage) {}

    // "name: message" on standard error.
    void say(const QString& message) const;
    // The same, for a failure that ends the program: returns exit status 2.
    int fail(const QString& message) const;
    // The usage text, then the failure.
    int usageError(const QString& message) const;

    // Parses the command line (which knows --help and -h). Returns the exit status when the program is to end
    // at once: 0 after --help, 2 after bad options.
    std::optional<int> parse(CommandLine& options, const QStringList& args) const;
    // The same from main()'s arguments, so that file names reach the system as they were given: on POSIX the
    // bytes of argv (QCoreApplication::arguments() replaces what is not UTF-8), on Windows the wide command
    // line.
    std::optional<int> parse(CommandLine& options, int argc, const char* const* argv) const;

    // Opens a file for reading by its name as given (native: the command line's bytes, when known; text
    // otherwise). Nothing, with the system's reason in *error, when it cannot be opened or is a directory.
    static std::unique_ptr<QFile> openFile(const QString& text, const QByteArray& native, QString* error);

    // Loads the catalogue --catalogue names, or "Ins.xml" beside the program. One that cannot be loaded is
    // said, and the program goes on without it (DATA frames then show "No active document").
    void loadCatalogue(Catalogue& catalogue, const CommandLine& options) const;
    // What a run decodes with: the catalogue --catalogue names, for the whole run; otherwise "Ins.xml" until
    // the coordinator announces its version, then versions, which is given the "versions" folder beside the
    // program.
    static CatalogueChoice catalogueChoice(const Catalogue& catalogue, VersionCatalogues& versions,
                                           const CommandLine& options);

private:
    const char* m_name;
    const char* m_usage;
};

} // namespace vornask
