#pragma once

// The instruction decoder: the hex text of one de-stuffed, de-randomised ASH DATA frame to its decoded text.

#include "decode/Catalogue.h"

#include <QString>
#include <QStringView>

namespace vornask {

// aIns holds two hex digits per byte: the ASH control byte, the EZSP sequence number, the frame control (low,
// high), the frame id (low, high), the parameters, and one last byte that is never part of the frame (the
// first CRC byte). The result is the header ("05 0100 0017"), each parameter the catalogue declares, the
// undecoded rest and the instruction's name, or the unknown-instruction text ending in " :Unknown Ins".
//
// Throws vornask::Error for "No active document" (no catalogue loaded), a size code or length byte that is no
// integer, a "rascii" that is no boolean, or a child that holds more than a single text node.
// *Node, when given, receives the instruction element found (nullptr when the frame id is unknown).
QString ParseIns(QStringView aIns, const Catalogue& catalogue, const InsElement** Node = nullptr);

} // namespace vornask
