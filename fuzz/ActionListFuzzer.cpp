// Fuzz target of the action list reader: stores the bytes as the reply of request 3 is
// stored, then reads the list as the release dialog does.

#include "FuzzSupport.h"
#include "documents/ProfileFile.h"
#include "upgrade/ActionList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = rw::fuzz::ScratchFolder();
    rw::fuzz::Check(StoreActionList(folder, std::string(rw::fuzz::Bytes(data, size))),
                    "the list was not stored");
    const TActionList list = ReadActionListFile(folder + kActionListFileName);
    for (const auto* entries :
         {&list.ReleaseFiles, &list.SavePaths, &list.FilesToDelete, &list.FoldersToDelete})
        for (const std::string& entry : *entries)
            rw::fuzz::Check(entry.size() <= TProfileFile::MaxValueLength, "an entry not cut");
    return 0;
}
