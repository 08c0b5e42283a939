# The services of platform/suite that keep no database rows of their own: archives, stored
# passwords, media access, the folder-structure reader, events (the database sink is in
# db_sources.cmake), jobs and the patch-client stand-ins.
set(UPD_SUITE_OTHER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveCommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveEntryPath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveExtractor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArgumentInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/C7zip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CFolderStructReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CLocalMediaAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMediaConfiguration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CQdPatchesUpdateDBClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfinedFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EvEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EvXRV.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FolderLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FolderStructFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HandleInstallUpdateReqONHV.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IMediaAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JobRunFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QDJobCtrlClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QDPassword.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QDPatchUpdateClnt.cpp
)
set(UPD_SUITE_OTHER_DEPS upd_platform_base upd_platform_clock upd_platform_log upd_platform_settings upd_platform_version upd_platform_msg OpenSSL::Crypto PkgConfig::LIBARCHIVE
    PkgConfig::PUGIXML)
