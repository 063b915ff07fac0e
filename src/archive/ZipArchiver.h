#pragma once
// TZipArchiver: the ZIP archive component that the backup and the installation steps use.
// See TZABaseArchiver for the operations and their contract.

#include "archive/ZABaseArchiver.h"

namespace rw::archive {

class TZipArchiver : public TZABaseArchiver {
  public:
    TZipArchiver();

    TZip64Mode Zip64Mode() const { return zip64Mode_; }
    void SetZip64Mode(TZip64Mode mode) { zip64Mode_ = mode; }
    bool UnicodeFilenames() const { return unicodeFilenames_; }
    void SetUnicodeFilenames(bool value) { unicodeFilenames_ = value; }

  protected:
    void UpdateMethodCode() override;
};

}  // namespace rw::archive
