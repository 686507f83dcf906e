#pragma once

// Frames of real host start-ups as they travel: control byte, randomised EZSP frame, CRC, flag. Beside each,
// the EZSP frame: sequence, frame control, frame id, parameters.

namespace startup {

const char hostReset[] = "1A C0 38BC 7E";                  // Cancel, RST
const char rstack[] = "1A C1 02 0B 0A52 7E";               // Cancel, RSTACK: ASH version 2, software reset
const char versionCommand[] = "00 4221A859 7C05 7E";       // 00 00 00 | 0D: version, desired protocol 13
const char hostAck[] = "81 6059 7E";                       // ACK 1
const char getConfiguration[] = "11 4321A9062A14 68F8 7E"; // 01 0001 0052 | 01: packet buffer count
const char networkInit[] = "22 4021A9432A 1E70 7E";        // 02 0001 0017: networkInit, as v8 hosts send it

// The coordinator's answers to version, in the legacy header (00 80 00): protocol version, stack type 2, and
// the stack version, four bits a digit, low byte first.
const char answerV7[] = "01 42A1A8532845D7 CF00 7E";  // 07 02 5065: EmberZNet 6.5.5.0
const char answerV8[] = "01 42A1A85C2895D5 2E8B 7E";  // 08 02 8067: 6.7.8.0
const char answerV13[] = "01 42A1A8592805C6 A877 7E"; // 0D 02 1074: 7.4.1.0
const char answerV14[] = "01 42A1A85A283532 99A5 7E"; // 0E 02 2080: 8.0.2.0
const char answerV15[] = "01 42A1A85B282532 EC62 7E"; // 0F 02 3080: 8.0.3.0
const char answerV20[] = "01 42A1A840280522 FD0D 7E"; // 14 02 1090: 9.0.1.0

// getConfigurationValue's response (01 8001 0052): up to v13 a one-byte status and the value, from v14 on a
// four-byte status and the value. Decoded with the other version's layout, the value reads wrong.
const char configurationV13[] = "12 43A1A9062A154D59 ED55 7E";       // 00 | FF00
const char configurationV14[] = "12 43A1A9062A15B25994B525 7843 7E"; // 00000000 | FF00
// Their decoded parts (the first CRC byte ends the frame the decoder is given), read right and read wrong.
const char configurationV13Decoded[] = "01 0180 0052 00 00FF ";
const char configurationV14Decoded[] = "01 0180 0052 00000000 00FF ";
const char configurationV14AsV13[] = "01 0180 0052 00 0000 00FF00";

} // namespace startup
