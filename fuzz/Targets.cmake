# The fuzz targets: for each, its file here and the libraries it needs. Read by fuzz/ (the
# libFuzzer build of scripts/fuzz) and by tests/fuzz/ (the replay of the corpora).
set(RW_FUZZ_TARGETS
    zip_reader profile_file rtf_reader avi_clip release_signature action_list release_reply
    chunked_body suffix_array_patch)

set(RW_FUZZ_zip_reader_SOURCE ZipReaderFuzzer.cpp)
set(RW_FUZZ_zip_reader_LIBS rw_archive)
set(RW_FUZZ_profile_file_SOURCE ProfileFileFuzzer.cpp)
set(RW_FUZZ_profile_file_LIBS rw_documents)
set(RW_FUZZ_rtf_reader_SOURCE RtfReaderFuzzer.cpp)
set(RW_FUZZ_rtf_reader_LIBS rw_documents_ui)
set(RW_FUZZ_avi_clip_SOURCE AviClipFuzzer.cpp)
set(RW_FUZZ_avi_clip_LIBS rw_documents_ui)
set(RW_FUZZ_release_signature_SOURCE ReleaseSignatureFuzzer.cpp)
set(RW_FUZZ_release_signature_LIBS rw_release)
set(RW_FUZZ_action_list_SOURCE ActionListFuzzer.cpp)
set(RW_FUZZ_action_list_LIBS rw_upgrade)
set(RW_FUZZ_release_reply_SOURCE ReleaseReplyFuzzer.cpp)
set(RW_FUZZ_release_reply_LIBS rw_updateclient)
set(RW_FUZZ_chunked_body_SOURCE ChunkedBodyFuzzer.cpp)
set(RW_FUZZ_chunked_body_LIBS rw_platform)
set(RW_FUZZ_suffix_array_patch_SOURCE SuffixArrayPatchFuzzer.cpp)
set(RW_FUZZ_suffix_array_patch_LIBS rw_release)
