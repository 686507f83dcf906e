/*
 * Shared helpers for the command-line programs. They print messages on stderr under the program's
 * name, with exit status 2 for failures, and show the usage text. The parse() wrappers turn
 * CommandLine's result into an optional exit status, where an empty value means the program goes
 * on. openFile() opens by the raw argv bytes on Unix when they are known. loadCatalogue() and
 * catalogueChoice() prepare what frames are decoded with.
 */
#include "cli/Program.h"

#include "decode/Catalogue.h"
#include "decode/VersionCatalogues.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    // --help is looked at only after a successful parse, so "--help --bogus" is still a usage
    // error with status 2.
    if (QString error; !options.parse(args, &error)) return usageError(error);
    if (options.isSet("--help") || options.isSet("-h")) {
        std::fputs(m_usage, stdout);
        return 0;
    }
    return std::nullopt;
}

std::optional<int> Program::parse(CommandLine& options, int argc, const char* const* argv) const {
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    // On Windows the arguments come from QCoreApplication, so every option's native bytes stay
    // null and openFile() opens by text.
    return parse(options, QCoreApplication::arguments());
#else
    if (QString error; !options.parse(argc, argv, &error)) return usageError(error);
    if (options.isSet("--help") || options.isSet("-h")) {
        std::fputs(m_usage, stdout);
        return 0;
    }
    return std::nullopt;
#endif
}

std::unique_ptr<QFile> Program::openFile(const QString& text, const QByteArray& native, QString* error) {
    auto file = std::make_unique<QFile>();
#ifdef Q_OS_UNIX
    if (!native.isNull()) {
        // QFile would take the name as text, and text cannot hold bytes that are not UTF-8.
        int fd;
        // An open() interrupted by a signal is retried instead of being reported as a failure.
        do {
            fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        struct stat status;
        // A directory can be opened read-only on POSIX, so it is caught with fstat() and reported
        // with EISDIR's message.
        if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
            ::close(fd);
            fd = -1;
            errno = EISDIR;
        }
        if (fd < 0) {
            *error = qt_error_string(errno);
            return nullptr;
        }
        // With AutoCloseHandle the QFile closes the descriptor when it is destroyed; only when
        // QFile refuses it is the descriptor closed here.
        if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            *error = file->errorString();
            ::close(fd);
            return nullptr;
        }
        return file;
    }
#else
    Q_UNUSED(native);
#endif
    file->setFileName(text);
    if (!file->open(QIODevice::ReadOnly)) {
        *error = file->errorString();
        return nullptr;
    }
    return file;
}

void Program::loadCatalogue(Catalogue& catalogue, const CommandLine& options) const {
    QString why;
    bool loaded;
    QString path;
    if (options.isSet("--catalogue")) {
        path = options.value("--catalogue");
        const auto file = openFile(path, options.nativeValue("--catalogue"), &why);
        // When openFile() fails, the load is skipped, and why already holds the reason.
        loaded = file && catalogue.load(*file, &why);
    } else {
        path = Catalogue::defaultPath();
        loaded = catalogue.loadFile(path, &why);
    }
    // A catalogue that fails to load is only reported; the run goes on with the catalogue as it
    // is.
    if (!loaded)
        say(QStringLiteral("cannot load the catalogue %1: %2; DATA frames will not be decoded")
                .arg(path, why));
}

CatalogueChoice Program::catalogueChoice(const Catalogue& catalogue, VersionCatalogues& versions,
                                         const CommandLine& options) {
    // With --catalogue, versions is left untouched and the choice does not point to it; only the
    // file's name is kept for display.
    if (options.isSet("--catalogue")) return {catalogue, QFileInfo(options.value("--catalogue")).fileName()};
    // The choice keeps a pointer to the caller's versions object, so that object must outlive the
    // returned choice.
    versions = VersionCatalogues(VersionCatalogues::defaultFolder());
    return {catalogue, QFileInfo(Catalogue::defaultPath()).fileName(), &versions};
}

} // namespace vornask
