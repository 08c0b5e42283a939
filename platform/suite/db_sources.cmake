# The database-backed services of the suite (clients, properties, global parameters, installed
# packages, job manager, jobs, updates, the events table and its sink, scheduled jobs).
set(UPD_SUITE_DB_SOURCES
  ClientApplicationList.cpp
  ClientGroupUpdateAgent.cpp
  ClientProperties.cpp
  ClientPropertyStore.cpp
  DBEventSink.cpp
  DemangleHostName.cpp
  EvTask.cpp
  EventTable.cpp
  QDClient.cpp
  QDGlobalParam.cpp
  QDInstalledPackages.cpp
  QDJobQuery.cpp
  QDManageDBForJM.cpp
  QDSimPackages.cpp
  QDUpdates.cpp
  SuiteQuery.cpp
)
set(UPD_SUITE_DB_DEPS upd_platform_db upd_platform_settings upd_platform_version upd_platform_log
    upd_platform_base upd_platform_msg)
