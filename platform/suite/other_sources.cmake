# The services of platform/suite that keep no database rows of their own: archives, stored
# passwords, media access (over local folders, and over the network through libcurl), the
# folder-structure reader, events (the database sink is in db_sources.cmake), jobs and the
# patch-client stand-ins.
set(UPD_SUITE_OTHER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/archive/ArchiveCommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/ArchiveEntryPath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/ArchiveExtractor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/ArchiveReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jobs/ArgumentInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/C7zip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/CFolderStructReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/CLocalMediaAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/CMediaConfiguration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/CNetworkMediaAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packages/CQdPatchesUpdateDBClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/ConfinedFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events/EvEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events/EvXRV.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events/EventRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/FolderLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/FolderStructFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packages/HandleInstallUpdateReqONHV.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/IMediaAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jobs/JobRunFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/NetworkTransferSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jobs/QDJobCtrlClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/password/QDPassword.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packages/QDPatchUpdateClnt.cpp
)
set(UPD_SUITE_OTHER_DEPS upd_platform_base upd_platform_clock upd_platform_log upd_platform_settings upd_platform_version upd_platform_msg OpenSSL::Crypto PkgConfig::LIBARCHIVE
    PkgConfig::PUGIXML PkgConfig::LIBCURL)
