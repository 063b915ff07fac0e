/*
 * Sets the ZIP engine's starting options and maps the compression mode to a method code: 0 stores,
 * anything else deflates.
 */
#include "archive/ZipArchiver.h"

namespace rw::archive {

TZipArchiver::TZipArchiver() {
    SetCompressionLevel(clFastest);
    ExtractCorruptedFiles = false;
    unicodeFilenames_ = true;
    SetSpanningMode(smNone);
    zip64Mode_ = zmDisabled;
}

void TZipArchiver::UpdateMethodCode() { methodCode_ = CompressionMode() != 0 ? 8 : 0; }

}  // namespace rw::archive
