#include "decode/VersionCatalogues.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace vornask {

VersionCatalogues::VersionCatalogues(const QString& folder) {
    // Exactly one file name per version, so which file serves a version never depends on the listing's
    // order; EZSP versions are one byte.
    static const QRegularExpression name(QStringLiteral("^Ins-v([1-9][0-9]{0,2}|0)\\.xml$"));
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch m = name.match(entry);
        if (m.hasMatch()) m_files[m.captured(1).toInt()].path = dir.filePath(entry);
    }
}

QString VersionCatalogues::defaultFolder() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("versions"));
}

VersionCatalogues::Pick VersionCatalogues::forVersion(int version) {
    auto it = m_files.upper_bound(version);
    if (it == m_files.begin()) return {};
    File& file = (--it)->second;
    Pick pick;
    pick.fileName = QFileInfo(file.path).fileName();
    if (!file.catalogue.isLoaded() && !file.catalogue.loadFile(file.path, &pick.error)) return pick;
    pick.catalogue = &file.catalogue;
    return pick;
}

} // namespace vornask
