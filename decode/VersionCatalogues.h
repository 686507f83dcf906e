#pragma once

// The catalogues per EZSP version: the files "Ins-vN.xml" of a folder (the "versions" folder beside the
// program), N a decimal version number without leading zeros. A file serves version N and every later
// version up to the next file. A file is read the first time a coordinator of its versions is seen, and kept.

#include "decode/Catalogue.h"

#include <QString>

#include <map>

namespace vornask {

class VersionCatalogues {
public:
    // No files: no version has a catalogue.
    VersionCatalogues() = default;
    // The files of folder, as the folder lists them now; nothing is read yet. A missing folder has none.
    explicit VersionCatalogues(const QString& folder);

    // The folder "versions" beside the running executable.
    static QString defaultFolder();

    // What serves a version.
    struct Pick {
        QString fileName;                     // the file; empty when no file serves the version
        const Catalogue* catalogue = nullptr; // null when there is no file or it cannot be loaded
        QString error;                        // why the file cannot be loaded
    };
    // The file for an EZSP protocol version: the highest-numbered one not above it. A file that cannot be
    // loaded is tried again the next time it is picked.
    Pick forVersion(int version);

private:
    struct File {
        QString path;
        Catalogue catalogue;
    };
    std::map<int, File> m_files;
};

} // namespace vornask
